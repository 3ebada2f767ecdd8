// The memory guard and the access watches: both look at every load and
// store of a boot (board_config::guard_memory, board_config::watches) and
// need the instruction behind each, which a memory hook does not tell.
#ifndef BRIMLET_BOARD_ACCESS_MONITOR_H
#define BRIMLET_BOARD_ACCESS_MONITOR_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "board/config.h"
#include "board/record_keeper.h"
#include "board/report.h"
#include "board/run_view.h"

namespace brimlet::board {

class access_monitor {
public:
    // block: the block the boot runs now, kept up to date by the block hook.
    access_monitor(const board_config& config, boot_report& report, guard_regions guard, guest_ram ram,
                   const current_block& block);

    // True when the guard or a watch needs the boot's accesses.
    bool wanted() const { return config_.guard_memory || !config_.watches.empty(); }

    // Called as each block is entered, before any of its accesses.
    void start_block() {
        block_accesses_.clear();
        near_access_.reset();
        open_partial_store_.reset();
    }
    // One load or store as a memory hook shows it.  The guard keeps out of
    // the kernel (kernel_running).
    void see(uint32_t address, uint32_t size, bool write, uint32_t value, bool kernel_running);

private:
    void check_guard(uint32_t address, uint32_t size, bool write);
    void watch(uint32_t address, uint32_t size, bool write, uint32_t value);
    bool watched(uint32_t begin, uint32_t end, bool write) const;
    bool same_instruction_as_before(size_t index, uint32_t pc);
    void add_to_partial_store(uint32_t address, uint32_t value);
    watched_access record_of(uint32_t pc, uint32_t address, uint32_t size, bool write, uint32_t value) const;
    uint32_t pc_of_access(size_t index) const;

    const board_config& config_;
    boot_report& report_;
    record_keeper records_;
    const guard_regions guard_; // used only with guard_memory
    const guest_ram ram_;
    const current_block& block_;

    // The accesses of the current block so far, in order.
    struct access {
        uint32_t address, size;
        bool write;
    };
    std::vector<access> block_accesses_;
    // watches: the block's latest access that came near a watched range,
    // with its pc, and the record that a swl/swr's later bytes go into
    // (none if it was not watched).
    std::optional<size_t> near_access_;
    uint32_t near_access_pc_ = 0;
    std::optional<size_t> open_partial_store_;
};

} // namespace brimlet::board

#endif
