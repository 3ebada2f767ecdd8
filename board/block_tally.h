// How often each translated block ran, for the per-address counts of a
// boot (board_config::count_executed), and the window of the boot they
// are counted over.
#ifndef BRIMLET_BOARD_BLOCK_TALLY_H
#define BRIMLET_BOARD_BLOCK_TALLY_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "board/config.h"
#include "board/report.h"

namespace brimlet::board {

// Keyed by the block's first word in RAM through a page table filled on
// first use, so the block hook pays a few loads and an add.  A block that
// does not fit a slot (outside RAM, or the slot's word already seen as the
// start of another block: the other KSEG window, rewritten code) goes to
// an ordered map instead.
class block_tally {
public:
    explicit block_tally(uint32_t ram_size);

    void add(uint32_t address, uint32_t size) {
        if (slot* s = slot_for(address)) {
            if (s->entries == 0) {
                s->address = address;
                s->size = size;
            }
            if (s->address == address && s->size == size) {
                ++s->entries;
                return;
            }
        }
        ++others_[{address, size}];
    }

    // Every instruction address of the counted blocks with the times it ran,
    // by address.
    std::vector<address_count> per_address() const;

private:
    struct slot {
        uint32_t address = 0, size = 0;
        uint64_t entries = 0;
    };
    static constexpr uint32_t page_shift = 12;
    static constexpr uint32_t slots_per_page = (1u << page_shift) / 4;

    slot* slot_for(uint32_t address);

    uint32_t ram_size_;
    std::vector<std::unique_ptr<slot[]>> pages_;
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> others_;
};

// The blocks of a boot that count_executed counts: from the first that
// starts at count_from (0: from the entry) up to, not including, the first
// after it that starts at count_until (0: to the end).  Counts nothing
// without count_executed.
class executed_counter {
public:
    explicit executed_counter(const board_config& config);

    bool counting() const { return tally_.has_value(); }

    // The block hook's part, for each block as it is entered.
    void enter_block(uint32_t address, uint32_t size) {
        if (tally_)
            count_in_window(address, size);
    }

    std::vector<address_count> per_address() const { return tally_->per_address(); }

private:
    enum class window { before, open, closed };

    void count_in_window(uint32_t address, uint32_t size);

    uint32_t from_, until_;
    window window_;
    std::optional<block_tally> tally_;
};

} // namespace brimlet::board

#endif
