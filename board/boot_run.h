// One boot on the board: a Unicorn engine over the board's RAM and UART,
// the hooks that watch the boot, and the report they fill.
#ifndef BRIMLET_BOARD_BOOT_RUN_H
#define BRIMLET_BOARD_BOOT_RUN_H

#include <unicorn/unicorn.h>

#include <cstdint>
#include <optional>

#include "board/access_monitor.h"
#include "board/block_tally.h"
#include "board/board_impl.h"
#include "board/boot_fault.h"
#include "board/cp0_cache_candidates.h"
#include "board/record_keeper.h"
#include "board/run_view.h"
#include "board/uart_model.h"

namespace brimlet::board {

class boot_run {
public:
    // guard: the regions of guard_memory (unused without it).
    boot_run(board::impl& board, boot_report& report, guard_regions guard);
    ~boot_run();
    boot_run(const boot_run&) = delete;
    boot_run& operator=(const boot_run&) = delete;

    // Enters at the loaded image's entry with a0..a3 = args and runs until
    // the boot ends; the report holds how.
    void run(const uint32_t args[4]);

private:
    // Set-up
    void open_engine();
    void set_entry_registers(const uint32_t args[4]);
    void add_hook(int type, void* callback, uint64_t begin, uint64_t end);
    void install_hooks();
    void hook_milestones();
    void hook_stack_writes();

    // Hooks: static trampolines that take the run as user data.
    static void on_block(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void on_cp0_or_cache(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void on_milestone(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void on_stack_write(uc_engine* uc, uc_mem_type type, uint64_t address, int size,
                               int64_t value, void* self);
    static void on_access(uc_engine* uc, uc_mem_type type, uint64_t address, int size,
                          int64_t value, void* self);
    static bool on_unmapped(uc_engine* uc, uc_mem_type type, uint64_t address, int size,
                            int64_t value, void* self);
    static void on_exception(uc_engine* uc, uint32_t number, void* self);
    static uint64_t on_uart_read(uc_engine* uc, uint64_t offset, unsigned size, void* self);
    static void on_uart_write(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value,
                              void* self);

    // The block hook's steps
    void enter_block(uint32_t address, uint32_t size);
    bool translate_again_with_new_hooks(uint32_t address, uint32_t size);
    bool hook_new_candidates(uint32_t address, uint32_t size);
    bool is_hand_off(uint32_t address) const;
    bool is_halt(uint32_t address) const;
    bool over_budget(uint32_t size) const;
    void start_block(uint32_t address, uint32_t size);

    // The other hooks' work
    void record_cp0_or_cache(uint32_t address);
    void reach_milestones(uint32_t address, uint64_t instructions);
    void note_stack_write(uint32_t address);

    // Ending
    void end_boot(outcome how);
    void end_boot_at(uint32_t address, outcome how);
    void finish_report(uc_err error);
    void read_end_registers();
    void settle_outcome(uc_err error);
    void copy_loader_state();

    uint32_t reg(int id) const;

    board::impl& board_;
    const board_config& config_;
    boot_report& report_;
    record_keeper records_;
    const guest_ram ram_;
    uart_model uart_;
    uc_engine* uc_ = nullptr;

    current_block block_;
    uint64_t count_ = 0; // instructions of the blocks entered so far
    candidate_hooking candidates_;
    std::optional<uint32_t> restart_at_;
    executed_counter executed_;
    access_monitor accesses_;
    boot_fault fault_;

    bool left_image_ = false;
    bool kernel_running_ = false;
    std::optional<outcome> end_;
};

} // namespace brimlet::board

#endif
