/*
 * Turns what the hooks noted about a fault into the pc and message of the report. The note
 * functions only store values while the engine runs; once it has stopped, the matching locate
 * function works out the place. Where the event does not give the pc directly, the last block is
 * replayed to find the instruction, and if none is found the block's own address is reported.
 */
#include "board/boot_fault.h"

#include <cstdio>

namespace brimlet::board {

// The block is held by reference, so it shows the last block entered when the fault is located,
// and it must outlive this object.
boot_fault::boot_fault(guest_ram ram, uint32_t entry, const current_block& block)
    : ram_(ram), entry_(entry), block_(block) {}

void boot_fault::note_exception(uint32_t number, uint32_t pc_hint) {
    exception_ = number;
    exception_pc_hint_ = pc_hint;
}

void boot_fault::note_unmapped(uc_mem_type type, uint32_t address, uint32_t size) {
    unmapped_type_ = type;
    unmapped_address_ = address;
    unmapped_size_ = size;
}

// The registers stand as before the faulting instruction: run the block's
// instructions again, one by one, until one raises the same event.
std::optional<uint32_t> boot_fault::faulting_instruction(uc_engine* uc, const fault_event& event) const {
    return find_faulting_instruction(uc, ram_.bytes, ram_.size, event, block_.address, block_.size);
}

void boot_fault::locate_exception(uc_engine* uc, boot_report& report) const {
    std::optional<uint32_t> pc;
    // Needs a noted exception, as the optional is read unchecked. For syscall the hint is the next
    // instruction, so 0x80001004 gives 0x80001000 without a replay.
    if (*exception_ == exception_syscall) {
        pc = exception_pc_hint_ - 4;
    } else {
        fault_event event;
        event.exception = true;
        event.number = *exception_;
        pc = faulting_instruction(uc, event);
    }
    if (!pc && block_.size == 0) {
        // No block ran: the very first fetch failed.
        pc = entry_;
    }
    char text[160];
    if (pc) {
        report.pc = *pc;
        std::snprintf(text, sizeof text, "%s (exception %u) at 0x%08x", exception_name(*exception_),
                      *exception_, *pc);
    } else {
        // No instruction of the last block raises it alone: the fetch of the
        // next block failed, after a jump to a bad address.
        report.pc = block_.address;
        std::snprintf(text, sizeof text, "%s (exception %u) after the block at 0x%08x",
                      exception_name(*exception_), *exception_, block_.address);
    }
    report.fault_message = text;
}

std::string boot_fault::describe_unmapped() const {
    // Stays in use for access types the switch does not name.
    const char* what = "access";
    switch (*unmapped_type_) {
    case UC_MEM_READ_UNMAPPED: what = "load from"; break;
    case UC_MEM_WRITE_UNMAPPED: what = "store to"; break;
    case UC_MEM_FETCH_UNMAPPED: what = "instruction fetch from"; break;
    default: break;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%s unmapped address 0x%08x (%u bytes)", what, unmapped_address_,
                  unmapped_size_);
    return text;
}

void boot_fault::locate_unmapped_access(uc_engine* uc, boot_report& report) const {
    report.fault_message = describe_unmapped();
    // For a fetch the unmapped address is itself the pc, and the message already shows it, so
    // there is nothing to replay or append.
    if (*unmapped_type_ == UC_MEM_FETCH_UNMAPPED) {
        report.pc = unmapped_address_;
        return;
    }
    fault_event event;
    event.access = *unmapped_type_;
    event.address = unmapped_address_;
    const std::optional<uint32_t> pc = faulting_instruction(uc, event);
    // The longer suffix takes 27 characters and a terminator, which fits.
    char text[32];
    if (pc) {
        report.pc = *pc;
        std::snprintf(text, sizeof text, " at 0x%08x", *pc);
    } else {
        report.pc = block_.address;
        std::snprintf(text, sizeof text, " in the block at 0x%08x", block_.address);
    }
    report.fault_message += text;
}

} // namespace brimlet::board
