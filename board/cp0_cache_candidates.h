// The words of a loaded image that may run as mtc0 or cache, and which of
// them a boot has hooked so far.  A code hook costs on every hooked
// instruction and reaches only code translated after it was added, so the
// board finds the candidates when it loads an image and hooks each one
// only once a block that holds it is about to run.
#ifndef BRIMLET_BOARD_CP0_CACHE_CANDIDATES_H
#define BRIMLET_BOARD_CP0_CACHE_CANDIDATES_H

#include <cstdint>
#include <optional>
#include <vector>

#include "board/elf_image.h"
#include "board/physical.h"

namespace brimlet::board {

// Addresses of the words that are mtc0 or cache in the image: where it is
// loaded, and for a segment loaded at kernel_load_address also where
// startup's copy puts it; sorted, each once.
std::vector<uint32_t> find_cp0_cache_candidates(const elf_image& image);

// One boot's view of the candidates: which block starts it has looked at
// and which candidates it has hooked.
class candidate_hooking {
public:
    candidate_hooking(const std::vector<uint32_t>& candidates, uint32_t ram_size);

    bool any() const { return !candidates_.empty(); }

    // True the first time a block starts at address, if that is in RAM.
    // The block hook asks on every block, so this stays inline.
    bool first_sight(uint32_t address) {
        const std::optional<uint32_t> physical = physical_address(address);
        if (!physical || *physical >= ram_size_)
            return false;
        const uint32_t index = *physical / 4;
        uint64_t& word = seen_[index / 64];
        const uint64_t bit = uint64_t(1) << (index % 64);
        if (word & bit)
            return false;
        word |= bit;
        return true;
    }

    // The candidates in the block at address that no hook covers yet, in
    // order, now counted as hooked.
    std::vector<uint32_t> take_unhooked(uint32_t address, uint32_t size);

private:
    const std::vector<uint32_t>& candidates_;
    uint32_t ram_size_;
    // A word-granular bitmap over RAM: the block starts already looked at.
    std::vector<uint64_t> seen_;
    std::vector<char> hooked_; // parallel to candidates_
};

} // namespace brimlet::board

#endif
