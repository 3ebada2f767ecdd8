// The watch kept over one boot.  Everything the board observes comes from a
// handful of hooks: one block hook (counting, halt, hand-off and run-away
// detection), code hooks on exactly the mtc0/cache words and milestones,
// and memory hooks only where a feature asks for them, so a feature that is
// off costs nothing.
//
// What Unicorn 2.0.1 does on MIPS, and what the board builds on:
// - KSEG0 and KSEG1 are translated by the CPU model itself (address with
//   the top three bits cleared), so RAM mapped once at physical 0 serves
//   both windows, and uc_mmio_map at the UART's physical page serves
//   0xBE000C00.  kuseg is identity-mapped only while ERL is set; otherwise
//   kuseg and KSEG2/3 go through the TLB, which nothing fills (TLB miss).
// - uc_reg_write of Status stores the value unmasked; mtc0 keeps the bits
//   the core does not let software change.  On the 24Kc every bit start-up
//   writes reads back as written; on the 4Kc, which has no supervisor mode,
//   bit 3 stays as set and a Status of 0xFFFFFFFF turns into supervisor
//   mode.  The default model (74Kf) starts with CU1 set.
// - A code hook takes effect only in code translated after it is added, and
//   every code hook is tried on every hooked instruction, so hooks are
//   added lazily, per block, for the few candidate words that really run.
// - uc_emu_stop in the block hook stops before any of the block runs.
// - At a fault PC is not exact (see fault_locator.h), and in memory hooks it
//   is only as exact as the last time Unicorn stored it.
// - Every guest store into RAM takes Unicorn's self-modifying-code path
//   (about 0.1 us each), hooks or not; it dominates a full boot's time.
// - A memory hook does not show lwl/lwr and swl/swr as the accesses the
//   instructions make (see access_monitor.cpp).
#include "board/boot_run.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "board/mips_decode.h"
#include "board/physical.h"
#include "host/error.h"

// Unicorn 2.0.1 leaks a 512-byte block that tb_invalidate_phys_page_fast
// allocates, on some boots only (in the whole-boot fuzzer's thousand, boot
// 772: a data error a few bytes into the kernel; a few of the LZMA board
// runs).  The emulator's, not the board's: every sanitized program that
// boots the board is told to let it be.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:tb_invalidate_phys_page_fast\n";
}

namespace brimlet::board {

namespace {

constexpr int argument_registers[4] = {UC_MIPS_REG_A0, UC_MIPS_REG_A1, UC_MIPS_REG_A2,
                                       UC_MIPS_REG_A3};

} // namespace

boot_run::boot_run(board::impl& board, boot_report& report, guard_regions guard)
    : board_(board), config_(board.config), report_(report), records_(board.config, report),
      ram_(board.guest()), uart_(board.config, report, board.wire_listener),
      candidates_(board.cp0_cache_candidates, board.config.ram_size), executed_(board.config),
      accesses_(board.config, report, std::move(guard), board.guest(), block_),
      fault_(board.guest(), board.entry, block_) {}

boot_run::~boot_run() {
    if (uc_)
        uc_close(uc_);
}

// ---------------------------------------------------------------- set-up

void boot_run::open_engine() {
    uc_err error = uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN),
                           &uc_);
    if (error != UC_ERR_OK) {
        uc_ = nullptr;
        throw host::error(std::string("cannot start the emulator: ") + uc_strerror(error));
    }
    // 24Kc: MIPS32r2 without FPU or DSP, the nearest Unicorn has to the
    // MT7621's 1004Kc cores, and a core on which every Status bit a test
    // writes reads back as written.
    error = uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_24KC);
    if (error == UC_ERR_OK)
        error = uc_mem_map_ptr(uc_, 0, config_.ram_size, UC_PROT_ALL, board_.ram);
    if (error == UC_ERR_OK)
        error = uc_mmio_map(uc_, uart_page, page_size, on_uart_read, this, on_uart_write, this);
    if (error != UC_ERR_OK)
        throw host::error(std::string("cannot set up the emulated board: ") + uc_strerror(error));
}

void boot_run::set_entry_registers(const uint32_t args[4]) {
    for (int i = 0; i < 4; ++i)
        uc_reg_write(uc_, argument_registers[i], &args[i]);
    // Written straight into the register, unmasked: the boot monitor's
    // Status as it is, whatever bits this core lets mtc0 change.
    uint32_t status = config_.initial_status;
    uc_reg_write(uc_, UC_MIPS_REG_CP0_STATUS, &status);
}

void boot_run::add_hook(int type, void* callback, uint64_t begin, uint64_t end) {
    uc_hook handle;
    const uc_err error = uc_hook_add(uc_, &handle, type, callback, this, begin, end);
    if (error != UC_ERR_OK)
        throw host::error(std::string("cannot hook the emulator: ") + uc_strerror(error));
}

void boot_run::install_hooks() {
    // begin > end: every address.
    add_hook(UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), 1, 0);
    add_hook(UC_HOOK_INTR, reinterpret_cast<void*>(on_exception), 1, 0);
    add_hook(UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(on_unmapped), 1, 0);
    hook_milestones();
    if (config_.track_stack && board_.loaded)
        hook_stack_writes();
    if (accesses_.wanted())
        add_hook(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_access), 1, 0);
}

void boot_run::hook_milestones() {
    for (uint32_t address : board_.milestones) {
        report_.milestones.push_back({address, false, 0});
        add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(on_milestone), address, address);
    }
}

void boot_run::hook_stack_writes() {
    const uint32_t stack_bottom = state_area_for(board_.image_end()) + state_area_size;
    const uint32_t top = stack_top_for(board_.image_end());
    // Hook ranges are inclusive.
    add_hook(UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_stack_write), stack_bottom, top - 1);
}

// ---------------------------------------------------------------- running

void boot_run::run(const uint32_t args[4]) {
    open_engine();
    set_entry_registers(args);
    install_hooks();

    uint64_t pc = board_.entry;
    uc_err error;
    for (;;) {
        restart_at_.reset();
        // The stop address is one no MIPS32 code runs at: the boot ends
        // only by what the hooks see or by an error.
        error = uc_emu_start(uc_, pc, 0xFFFFFFFFu, 0, 0);
        if (!restart_at_ || end_ || error != UC_ERR_OK)
            break;
        pc = *restart_at_;
    }
    finish_report(error);
}

uint32_t boot_run::reg(int id) const {
    uint32_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
}

// ---------------------------------------------------------------- the block hook
// It runs before every block, so its steps are inline.

void boot_run::on_block(uc_engine*, uint64_t address, uint32_t size, void* self) {
    static_cast<boot_run*>(self)->enter_block(static_cast<uint32_t>(address), size);
}

inline void boot_run::enter_block(uint32_t address, uint32_t size) {
    if (translate_again_with_new_hooks(address, size))
        return;
    if (is_hand_off(address)) {
        report_.instructions_to_kernel = count_;
        if (!config_.run_kernel)
            return end_boot_at(address, outcome::kernel_entered);
        kernel_running_ = true;
    }
    if (!board_.in_loaded_segment(address))
        left_image_ = true;
    if (is_halt(address))
        return end_boot_at(address, kernel_running_ ? outcome::kernel_halted : outcome::halted);
    if (over_budget(size))
        return end_boot(outcome::runaway);
    start_block(address, size);
}

// The first time a block starts at an address, it may hold candidate
// mtc0/cache words not hooked yet: they are hooked, and the block is
// translated again, since a code hook only reaches code translated after it
// was added.  True when the run stops to restart at the block.
inline bool boot_run::translate_again_with_new_hooks(uint32_t address, uint32_t size) {
    return config_.record_cp0_and_cache && candidates_.any() && candidates_.first_sight(address) &&
           hook_new_candidates(address, size);
}

bool boot_run::hook_new_candidates(uint32_t address, uint32_t size) {
    const std::vector<uint32_t> words = candidates_.take_unhooked(address, size);
    if (words.empty())
        return false;
    for (uint32_t word : words)
        add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(on_cp0_or_cache), word, word);
    uc_ctl_remove_cache(uc_, address, uint64_t(address) + size);
    // Stopped before any instruction of the block ran.
    restart_at_ = address;
    uc_emu_stop(uc_);
    return true;
}

// The jump to kernel_load_address, once the boot has left the loaded image
// (start-up's own copy runs there first).
inline bool boot_run::is_hand_off(uint32_t address) const {
    return address == kernel_load_address && !kernel_running_ &&
           (left_image_ || !board_.in_loaded_segment(address));
}

inline bool boot_run::is_halt(uint32_t address) const { return ram_.word(address) == mips::branch_to_self; }

inline bool boot_run::over_budget(uint32_t size) const { return count_ + size / 4 > config_.instruction_budget; }

inline void boot_run::start_block(uint32_t address, uint32_t size) {
    block_.start_count = count_;
    block_.address = address;
    block_.size = size;
    count_ += size / 4;
    accesses_.start_block();
    executed_.enter_block(address, size);
}

// ---------------------------------------------------------------- the other hooks

void boot_run::on_cp0_or_cache(uc_engine*, uint64_t address, uint32_t, void* self) {
    static_cast<boot_run*>(self)->record_cp0_or_cache(static_cast<uint32_t>(address));
}

// Decodes the word where it stands now: a candidate that holds something
// else by the time it runs (the kernel unpacked over the loaded image)
// logs nothing.
void boot_run::record_cp0_or_cache(uint32_t address) {
    const uint32_t word = ram_.word(address);
    if (mips::is_mtc0(word)) {
        const uint32_t value = reg(UC_MIPS_REG_0 + static_cast<int>(mips::mtc0_rt(word)));
        records_.keep(report_.cp0_writes, cp0_write{address, mips::mtc0_rd(word), value, mips::mtc0_sel(word)});
    } else if (mips::is_cache(word)) {
        const uint32_t base = reg(UC_MIPS_REG_0 + static_cast<int>(mips::cache_base(word)));
        records_.keep(report_.cache_ops,
                      cache_op{address, mips::cache_op(word), base + static_cast<uint32_t>(mips::cache_offset(word))});
    }
}

void boot_run::on_milestone(uc_engine*, uint64_t address64, uint32_t, void* self) {
    boot_run& run = *static_cast<boot_run*>(self);
    const uint32_t address = static_cast<uint32_t>(address64);
    run.reach_milestones(address, run.block_.instructions_at(address));
}

void boot_run::reach_milestones(uint32_t address, uint64_t instructions) {
    for (milestone& m : report_.milestones) {
        if (m.address != address)
            continue;
        if (!m.reached) {
            m.reached = true;
            m.instructions = instructions;
        }
        ++m.arrivals;
        m.last_instructions = instructions;
    }
}

void boot_run::on_stack_write(uc_engine*, uc_mem_type, uint64_t address, int, int64_t, void* self) {
    static_cast<boot_run*>(self)->note_stack_write(static_cast<uint32_t>(address));
}

void boot_run::note_stack_write(uint32_t address) {
    if (kernel_running_)
        return;
    if (report_.lowest_stack_write == 0 || address < report_.lowest_stack_write)
        report_.lowest_stack_write = address;
}

void boot_run::on_access(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t value,
                         void* self) {
    boot_run& run = *static_cast<boot_run*>(self);
    run.accesses_.see(static_cast<uint32_t>(address), static_cast<uint32_t>(size), type == UC_MEM_WRITE,
                      static_cast<uint32_t>(value), run.kernel_running_);
}

bool boot_run::on_unmapped(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                           void* self) {
    static_cast<boot_run*>(self)->fault_.note_unmapped(type, static_cast<uint32_t>(address),
                                                       static_cast<uint32_t>(size));
    return false; // let the access fail: the boot ends as a fault
}

void boot_run::on_exception(uc_engine* uc, uint32_t number, void* self) {
    boot_run& run = *static_cast<boot_run*>(self);
    uint32_t pc = 0;
    uc_reg_read(uc, UC_MIPS_REG_PC, &pc);
    run.fault_.note_exception(number, pc);
    run.end_boot(outcome::fault);
}

uint64_t boot_run::on_uart_read(uc_engine*, uint64_t offset, unsigned size, void* self) {
    boot_run& run = *static_cast<boot_run*>(self);
    if (offset < uart_offset_in_page)
        return 0;
    return run.uart_.load(static_cast<uint32_t>(offset) - uart_offset_in_page, size);
}

void boot_run::on_uart_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self) {
    boot_run& run = *static_cast<boot_run*>(self);
    if (offset < uart_offset_in_page)
        return;
    run.uart_.store(static_cast<uint32_t>(offset) - uart_offset_in_page, size, static_cast<uint32_t>(value));
}

// ---------------------------------------------------------------- ending

// The boot ends at the start of a block (a halt, the hand-off), before its
// code hooks run: a milestone there is reached all the same.
void boot_run::end_boot_at(uint32_t address, outcome how) {
    reach_milestones(address, count_);
    end_boot(how);
}

void boot_run::end_boot(outcome how) {
    end_ = how;
    uc_emu_stop(uc_);
}

void boot_run::finish_report(uc_err error) {
    read_end_registers();
    report_.instructions = count_;
    if (executed_.counting())
        report_.executed = executed_.per_address();
    settle_outcome(error);
    copy_loader_state();
}

void boot_run::read_end_registers() {
    report_.pc = reg(UC_MIPS_REG_PC);
    report_.sp = reg(UC_MIPS_REG_SP);
    report_.status = reg(UC_MIPS_REG_CP0_STATUS);
    for (int i = 0; i < 4; ++i)
        report_.a[i] = reg(argument_registers[i]);
}

// How the boot ended, and for a fault where and why (report.pc may move to
// the faulting instruction).
void boot_run::settle_outcome(uc_err error) {
    if (fault_.exception_raised()) {
        fault_.locate_exception(uc_, report_);
    } else if (error != UC_ERR_OK) {
        end_ = outcome::fault;
        if (fault_.unmapped_access())
            fault_.locate_unmapped_access(uc_, report_);
        else
            report_.fault_message = uc_strerror(error);
    } else if (!end_) {
        end_ = outcome::fault;
        report_.fault_message = "emulation stopped without a reason";
    }
    report_.end = *end_;
}

void boot_run::copy_loader_state() {
    if (!board_.loaded)
        return;
    const std::optional<uint32_t> physical = physical_address(state_area_for(board_.image_end()));
    if (physical && *physical + state_area_size <= config_.ram_size)
        std::memcpy(report_.state, board_.ram + *physical, state_area_size);
}

} // namespace brimlet::board
