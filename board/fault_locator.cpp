/*
 * Finds the instruction behind a fault by repeating the block's instructions one at a time on a
 * second Unicorn engine. The registers are saved once from the stopped engine and written back
 * before each trial, so no trial sees another's results. Hooks note the exception or unmapped
 * access a trial raises and keep the bytes its stores overwrite. Since the second engine works
 * directly on the caller's RAM, those bytes are put back before the result is judged.
 */
#include "board/fault_locator.h"

#include <cstring>
#include <vector>

#include "board/physical.h"

namespace brimlet::board {

namespace {

// Everything an instruction can read besides memory.
class cpu_registers {
public:
    void save(uc_engine* uc) {
        for (int i = 0; i < count; ++i)
            uc_reg_read(uc, id(i), &values_[i]);
    }
    void restore(uc_engine* uc) const {
        for (int i = 0; i < count; ++i)
            uc_reg_write(uc, id(i), &values_[i]);
    }

private:
    static constexpr int count = 35; // 32 GPRs, HI, LO, Status
    static int id(int index) {
        // Relies on Unicorn numbering the 32 general registers consecutively; indexes 32, 33 and
        // 34 are HI, LO and Status.
        if (index < 32)
            return UC_MIPS_REG_0 + index;
        return index == 32 ? UC_MIPS_REG_HI : index == 33 ? UC_MIPS_REG_LO : UC_MIPS_REG_CP0_STATUS;
    }
    uint32_t values_[count] = {};
};

// One trial run of a single instruction and what it did.
class trial {
public:
    trial(uint8_t* ram, uint32_t ram_size) : ram_(ram), ram_size_(ram_size) {}

    bool open() {
        if (uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc_) !=
            UC_ERR_OK) {
            // The destructor closes whatever uc_ holds, so after a failed uc_open it has to be
            // null.
            uc_ = nullptr;
            return false;
        }
        // One handle serves all three hooks because none is removed singly; they last until
        // uc_close. Each is given this as its user data, so the trial must stay where it is once
        // opened. The range 1 to 0, begin above end, makes a hook apply to all addresses.
        uc_hook handle;
        return uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_24KC) == UC_ERR_OK &&
               uc_mem_map_ptr(uc_, 0, ram_size_, UC_PROT_ALL, ram_) == UC_ERR_OK &&
               uc_hook_add(uc_, &handle, UC_HOOK_INTR, reinterpret_cast<void*>(on_exception), this, 1, 0) ==
                   UC_ERR_OK &&
               uc_hook_add(uc_, &handle, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(on_unmapped), this, 1,
                           0) == UC_ERR_OK &&
               uc_hook_add(uc_, &handle, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_write), this, 1, 0) ==
                   UC_ERR_OK;
    }
    ~trial() {
        if (uc_)
            uc_close(uc_);
    }

    // Runs the instruction at address alone; true if it raised the event.
    bool raises(const cpu_registers& registers, uint32_t address, const fault_event& event) {
        registers.restore(uc_);
        exception_.reset();
        unmapped_.reset();
        // The count of 1 is what ends the run; the end address is only a placeholder. The return
        // code is not needed, as the hooks record what happened.
        uc_emu_start(uc_, address, 0xFFFFFFFFu, 0, 1);
        undo_stores();
        // An empty exception_ compares unequal to any number, so a trial that raised nothing does
        // not match. An unmapped access must agree in both kind and address.
        if (event.exception)
            return exception_ == event.number;
        return unmapped_ && unmapped_->access == event.access && unmapped_->address == event.address;
    }

private:
    struct saved_bytes {
        uint32_t physical;
        std::vector<uint8_t> bytes;
    };

    static void on_exception(uc_engine* uc, uint32_t number, void* self) {
        static_cast<trial*>(self)->exception_ = number;
        uc_emu_stop(uc);
    }
    static bool on_unmapped(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* self) {
        fault_event seen;
        seen.access = type;
        seen.address = static_cast<uint32_t>(address);
        static_cast<trial*>(self)->unmapped_ = seen;
        // Returning false tells Unicorn that the access was not resolved, which ends the trial
        // there.
        return false;
    }
    // Called before the store lands: keep what it overwrites.
    static void on_write(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* self) {
        trial& t = *static_cast<trial*>(self);
        const std::optional<uint32_t> physical = physical_address(static_cast<uint32_t>(address));
        // Subtracting on the RAM side keeps the check from overflowing; the test before it ensures
        // that the difference is not negative.
        if (!physical || *physical >= t.ram_size_ || uint32_t(size) > t.ram_size_ - *physical)
            return;
        t.stores_.push_back({*physical, std::vector<uint8_t>(t.ram_ + *physical, t.ram_ + *physical + size)});
    }
    void undo_stores() {
        // Newest first, so that where saved ranges overlap the oldest bytes, those from before the
        // trial, are written last.
        for (auto it = stores_.rbegin(); it != stores_.rend(); ++it)
            std::memcpy(ram_ + it->physical, it->bytes.data(), it->bytes.size());
        stores_.clear();
    }

    uint8_t* ram_;
    uint32_t ram_size_;
    uc_engine* uc_ = nullptr;
    std::optional<uint32_t> exception_;
    std::optional<fault_event> unmapped_;
    std::vector<saved_bytes> stores_;
};

} // namespace

const char* exception_name(uint32_t number) {
    switch (number) {
    case 11: return "instruction watch";
    case 12: return "address error on load or fetch";
    case 13: return "address error on store";
    case 15: return "bus error on fetch";
    case exception_syscall: return "syscall";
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

std::optional<uint32_t> find_faulting_instruction(uc_engine* uc, uint8_t* ram, uint32_t ram_size,
                                                  const fault_event& event, uint32_t block_address,
                                                  uint32_t block_size) {
    cpu_registers registers;
    registers.save(uc);
    trial t(ram, ram_size);
    // The caller gets the same empty result whether the second engine could not be set up or no
    // instruction matched.
    if (!t.open())
        return std::nullopt;
    for (uint32_t offset = 0; offset < block_size; offset += 4)
        if (t.raises(registers, block_address + offset, event))
            return block_address + offset;
    return std::nullopt;
}

} // namespace brimlet::board
