// The board's state behind board.h: its RAM and what the loaded image left
// for a boot to know, shared by the loading and the boot run.
#ifndef BRIMLET_BOARD_BOARD_IMPL_H
#define BRIMLET_BOARD_BOARD_IMPL_H

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "board/board.h"
#include "board/run_view.h"

namespace brimlet::board {

struct board::impl {
    board_config config;
    uint8_t* ram = nullptr;

    bool loaded = false;
    uint32_t entry = 0;
    uint32_t segment_base = 0; // virtual address of the segment holding e_entry
    uint32_t segment_memory_size = 0;
    uint32_t raw_size = 0;     // its p_filesz
    // Addresses of words that were mtc0 or cache when loaded, where loaded
    // and where startup's copy puts them; sorted (cp0_cache_candidates.h).
    std::vector<uint32_t> cp0_cache_candidates;

    std::vector<uint32_t> milestones;
    std::optional<guard_regions> guard;
    std::function<void(uint8_t)> wire_listener;

    // RAM at a CPU address; throws host::error for a range outside RAM.
    uint8_t* ram_at(uint32_t address, uint32_t length) const;
    guest_ram guest() const { return {ram, config.ram_size}; }

    uint32_t image_end() const { return link_address + raw_size; }
    bool in_loaded_segment(uint32_t address) const { return address - segment_base < segment_memory_size; }
};

} // namespace brimlet::board

#endif
