// Where a fault happened.  Unicorn 2.0.1 does not keep PC exact at a fault:
// the exception hook sees PC already overwritten (the next instruction for
// syscall, 0 for everything else), and after a failed access PC still holds
// the start of the block.  The registers themselves are exact (they stand
// as before the faulting instruction), so the board finds the instruction
// by running each one of the block once more, alone, from those registers.
#ifndef BRIMLET_BOARD_FAULT_LOCATOR_H
#define BRIMLET_BOARD_FAULT_LOCATOR_H

#include <unicorn/unicorn.h>

#include <cstdint>
#include <optional>

namespace brimlet::board {

// What went wrong: a CPU exception (Unicorn's MIPS exception number), or an
// access to an address nothing is mapped at.
struct fault_event {
    bool exception = false;
    uint32_t number = 0;                     // exception
    uc_mem_type access = UC_MEM_READ_UNMAPPED; // unmapped access
    uint32_t address = 0;                    // unmapped access
};

constexpr uint32_t exception_syscall = 17;

// Unicorn's MIPS exception numbers, for messages.
const char* exception_name(uint32_t number);

// uc: the stopped engine.  Tries the instructions of the block in order on
// a second engine that shares the RAM (every store it makes is undone) and
// returns the first that raises the same event, if any does.
std::optional<uint32_t> find_faulting_instruction(uc_engine* uc, uint8_t* ram, uint32_t ram_size,
                                                  const fault_event& event, uint32_t block_address,
                                                  uint32_t block_size);

} // namespace brimlet::board

#endif
