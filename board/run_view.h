// What the parts of a boot run read of it while it runs: RAM by CPU
// address, and the block being run.
#ifndef BRIMLET_BOARD_RUN_VIEW_H
#define BRIMLET_BOARD_RUN_VIEW_H

#include <cstdint>
#include <cstring>
#include <optional>

#include "board/physical.h"

namespace brimlet::board {

// The board's RAM as the running code sees it, read without throwing.
struct guest_ram {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;

    // What RAM holds at address, length bytes (1 to 4), the first in the
    // low byte; 0 outside RAM.
    uint32_t read(uint32_t address, uint32_t length) const {
        const std::optional<uint32_t> physical = physical_address(address);
        if (!physical || *physical > size - length)
            return 0;
        uint32_t value = 0;
        std::memcpy(&value, bytes + *physical, length);
        return value;
    }
    uint32_t word(uint32_t address) const { return read(address, 4); }
};

// The block the CPU runs now, as the block hook last entered it.
struct current_block {
    uint32_t address = 0, size = 0; // size 0: no block ran yet
    uint64_t start_count = 0;       // instructions executed before it

    // Instructions executed before the one at pc, an address in the block.
    uint64_t instructions_at(uint32_t pc) const { return start_count + (pc - address) / 4; }
};

} // namespace brimlet::board

#endif
