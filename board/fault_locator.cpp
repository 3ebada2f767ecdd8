#include "board/fault_locator.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace brimlet::board {

namespace {

constexpr uint32_t exception_syscall = 17;

// Everything an instruction can read besides memory.
struct cpu_registers {
    uint32_t values[35] = {};
    static constexpr int count = 35;
    static int id(int index) {
        if (index < 32)
            return UC_MIPS_REG_0 + index;
        return index == 32 ? UC_MIPS_REG_HI : index == 33 ? UC_MIPS_REG_LO : UC_MIPS_REG_CP0_STATUS;
    }
    void save(uc_engine* uc) {
        for (int i = 0; i < count; ++i)
            uc_reg_read(uc, id(i), &values[i]);
    }
    void restore(uc_engine* uc) const {
        for (int i = 0; i < count; ++i)
            uc_reg_write(uc, id(i), &values[i]);
    }
};

struct probe {
    std::optional<uint32_t> exception;
    static void on_exception(uc_engine* uc, uint32_t number, void* self) {
        static_cast<probe*>(self)->exception = number;
        uc_emu_stop(uc);
    }
};

// Runs the instruction at address alone; returns the exception it raised.
std::optional<uint32_t> exception_of(uc_engine* engine, const cpu_registers& registers,
                                     uint32_t address, probe& seen) {
    registers.restore(engine);
    seen.exception.reset();
    uc_emu_start(engine, address, 0xFFFFFFFFu, 0, 1);
    return seen.exception;
}

std::optional<uint32_t> probe_block(uc_engine* uc, uint8_t* ram, uint32_t ram_size, uint32_t exception,
                                    uint32_t block_address, uint32_t block_size) {
    uc_engine* engine = nullptr;
    if (uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &engine) !=
        UC_ERR_OK)
        return std::nullopt;
    std::optional<uint32_t> found;
    probe seen;
    uc_hook handle;
    cpu_registers registers;
    registers.save(uc);
    if (uc_ctl_set_cpu_model(engine, UC_CPU_MIPS32_24KC) == UC_ERR_OK &&
        uc_mem_map_ptr(engine, 0, ram_size, UC_PROT_READ | UC_PROT_EXEC, ram) == UC_ERR_OK &&
        uc_hook_add(engine, &handle, UC_HOOK_INTR, reinterpret_cast<void*>(probe::on_exception), &seen, 1,
                    0) == UC_ERR_OK) {
        for (uint32_t offset = 0; offset < block_size && !found; offset += 4) {
            if (exception_of(engine, registers, block_address + offset, seen) == exception)
                found = block_address + offset;
        }
    }
    uc_close(engine);
    return found;
}

} // namespace

const char* exception_name(uint32_t number) {
    switch (number) {
    case 11: return "instruction watch";
    case 12: return "address error on load or fetch";
    case 13: return "address error on store";
    case 15: return "bus error on fetch";
    case 17: return "syscall";
    case 18: return "breakpoint";
    case 19: return "coprocessor unusable";
    case 20: return "reserved instruction";
    case 21: return "integer overflow";
    case 22: return "trap";
    case 24: return "data watch";
    case 26: return "TLB miss on load or fetch";
    case 27: return "TLB miss on store";
    case 28: return "bus error on data";
    default: return "CPU exception";
    }
}

fault_location locate_fault(uc_engine* uc, uint8_t* ram, uint32_t ram_size, uint32_t exception,
                            uint32_t block_address, uint32_t block_size, uint32_t pc_hint) {
    fault_location where;
    char text[160];
    std::optional<uint32_t> pc;
    if (exception == exception_syscall)
        pc = pc_hint - 4;
    else
        pc = probe_block(uc, ram, ram_size, exception, block_address, block_size);
    if (pc) {
        where.pc = *pc;
        std::snprintf(text, sizeof text, "%s (exception %u) at 0x%08x", exception_name(exception),
                      exception, *pc);
    } else {
        // Not in the last block: the fetch that would have started the next
        // one failed (a jump to a bad address).
        where.pc = block_address;
        std::snprintf(text, sizeof text, "%s (exception %u) after the block at 0x%08x",
                      exception_name(exception), exception, block_address);
    }
    where.description = text;
    return where;
}

} // namespace brimlet::board
