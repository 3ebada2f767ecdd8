// Where a CPU exception happened.  Unicorn 2.0.1 hands the exception hook
// a PC that is already overwritten (the next instruction for syscall, 0
// for everything else), so the board works the instruction out itself.
#ifndef BRIMLET_BOARD_FAULT_LOCATOR_H
#define BRIMLET_BOARD_FAULT_LOCATOR_H

#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>

namespace brimlet::board {

struct fault_location {
    uint32_t pc = 0;
    std::string description; // one line: the exception, its number and where
};

// Unicorn's MIPS exception numbers, for messages.
const char* exception_name(uint32_t number);

// uc: the stopped engine, registers as they stood before the faulting
// instruction (exceptions are precise).  The block is the one the block hook
// saw last; pc_hint is what Unicorn left in PC.  Each instruction of the
// block is run once more, alone, from those registers on a second engine
// that sees the same RAM read-only; the first one that raises the same
// exception is the faulting one.
fault_location locate_fault(uc_engine* uc, uint8_t* ram, uint32_t ram_size, uint32_t exception,
                            uint32_t block_address, uint32_t block_size, uint32_t pc_hint);

} // namespace brimlet::board

#endif
