// A boot that ends in a fault: what the hooks saw of it, and the pc and the
// message the report gives for it.
#ifndef BRIMLET_BOARD_BOOT_FAULT_H
#define BRIMLET_BOARD_BOOT_FAULT_H

#include <unicorn/unicorn.h>

#include <cstdint>
#include <optional>
#include <string>

#include "board/fault_locator.h"
#include "board/report.h"
#include "board/run_view.h"

namespace brimlet::board {

class boot_fault {
public:
    // entry: where the boot started, the fault's place when no block ran.
    boot_fault(guest_ram ram, uint32_t entry, const current_block& block);

    // From the exception hook: Unicorn's exception number and the PC it
    // left (the next instruction for syscall, 0 for the others).
    void note_exception(uint32_t number, uint32_t pc_hint);
    // From the unmapped-memory hook.
    void note_unmapped(uc_mem_type type, uint32_t address, uint32_t size);

    bool exception_raised() const { return exception_.has_value(); }
    bool unmapped_access() const { return unmapped_type_.has_value(); }

    // Set report.pc to the instruction that faulted, as near as the stopped
    // engine uc tells, and report.fault_message to what happened there.
    void locate_exception(uc_engine* uc, boot_report& report) const;
    void locate_unmapped_access(uc_engine* uc, boot_report& report) const;

private:
    std::optional<uint32_t> faulting_instruction(uc_engine* uc, const fault_event& event) const;
    std::string describe_unmapped() const;

    const guest_ram ram_;
    const uint32_t entry_;
    const current_block& block_;

    std::optional<uint32_t> exception_;
    uint32_t exception_pc_hint_ = 0;
    std::optional<uc_mem_type> unmapped_type_;
    uint32_t unmapped_address_ = 0, unmapped_size_ = 0;
};

} // namespace brimlet::board

#endif
