// The board: RAM and the UART on a Unicorn MIPS32r2 core, and the watch kept
// over one boot.  Everything the board observes comes from a handful of
// hooks: one block hook (counting, halt, hand-off and run-away detection),
// code hooks on exactly the mtc0/cache words and milestones, and memory
// hooks only where a feature asks for them, so a feature that is off costs
// nothing.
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
// - A memory hook sees lwl/lwr as a byte load at the address and then a
//   load of the whole aligned word, and swl/swr as one byte store per byte
//   they change, swl's going downwards from the address.  Neither is what
//   the instruction takes or changes, so the watch records the bytes the
//   architecture says (mips_decode.h) and the guard, which only asks
//   whether an access stays inside its regions, checks what Unicorn shows.
#include "board/board.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "board/block_tally.h"
#include "board/elf_image.h"
#include "board/fault_locator.h"
#include "board/mips_decode.h"
#include "board/physical.h"
#include "board/uart_model.h"
#include "image/build_error.h"
#include "image/files.h"

// Unicorn 2.0.1 leaks a 512-byte block that tb_invalidate_phys_page_fast
// allocates, on some boots only (in the whole-boot fuzzer's thousand, boot
// 772: a data error a few bytes into the kernel; a few of the LZMA board
// runs).  The emulator's, not the board's: every sanitized program that
// boots the board is told to let it be.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:tb_invalidate_phys_page_fast\n";
}

namespace brimlet::board {

// ---------------------------------------------------------------- the board

struct board::impl {
    board_config config;
    uint8_t* ram = nullptr;

    bool loaded = false;
    uint32_t entry = 0;
    uint32_t segment_base = 0; // virtual address of the segment holding e_entry
    uint32_t segment_memory_size = 0;
    uint32_t raw_size = 0;     // its p_filesz
    // Addresses of words that were mtc0 or cache when loaded, where loaded
    // and where startup's copy puts them; sorted.
    std::vector<uint32_t> cp0_cache_candidates;

    std::vector<uint32_t> milestones;
    std::optional<guard_regions> guard;
    std::function<void(uint8_t)> wire_listener;

    uint8_t* ram_at(uint32_t address, uint32_t length) const {
        const std::optional<uint32_t> physical = physical_address(address);
        if (!physical || *physical > config.ram_size || length > config.ram_size - *physical) {
            char text[96];
            std::snprintf(text, sizeof text, "RAM access 0x%08x..+0x%x outside the board's %u bytes of RAM",
                          address, length, config.ram_size);
            throw board_error(text);
        }
        return ram + *physical;
    }
};

namespace {

// Unicorn maps whole pages; the UART sits in the 4 KiB page at its address.
constexpr uint32_t page_size = 0x1000;
constexpr uint32_t uart_page = uart_physical_base & ~(page_size - 1);
constexpr uint32_t uart_offset_in_page = uart_physical_base - uart_page;
// The KSEG0 window is 512 MiB, and RAM must stay below the UART's page.
constexpr uint32_t ram_limit = uart_page;

void check_ram_size(uint32_t ram_size) {
    if (ram_size == 0 || ram_size % page_size != 0 || ram_size > ram_limit) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "RAM size %u: must be a non-zero multiple of 4 KiB, at most %u bytes", ram_size,
                      ram_limit);
        throw board_error(text);
    }
}

// The words of a segment that may be executed as mtc0 or cache.
void collect_candidates(const elf_segment& segment, std::vector<uint32_t>& into) {
    const bool relocated = segment.virtual_address != link_address &&
                           segment.virtual_address >= kernel_load_address;
    for (size_t offset = 0; offset + 4 <= segment.bytes.size(); offset += 4) {
        uint32_t word;
        std::memcpy(&word, segment.bytes.data() + offset, 4);
        if (!mips::is_mtc0(word) && !mips::is_cache(word))
            continue;
        const uint32_t address = segment.virtual_address + static_cast<uint32_t>(offset);
        into.push_back(address);
        if (relocated)
            into.push_back(address - kernel_load_address + link_address);
    }
}

} // namespace

board::board(const board_config& config) : impl_(std::make_unique<impl>()) {
    check_ram_size(config.ram_size);
    impl_->config = config;
    // Anonymous pages: zero, and only touched pages cost host memory.
    void* ram = mmap(nullptr, config.ram_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (ram == MAP_FAILED)
        throw board_error("cannot allocate " + std::to_string(config.ram_size) + " bytes of RAM");
    impl_->ram = static_cast<uint8_t*>(ram);
}

board::~board() { munmap(impl_->ram, impl_->config.ram_size); }

void board::load_elf_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    try {
        bytes = image::read_whole_file(path, "image file");
    } catch (const image::build_error& e) {
        throw board_error(e.what());
    }
    load_elf(bytes, path);
}

void board::load_elf(const std::vector<uint8_t>& bytes) { load_elf(bytes, "image"); }

void board::load_elf(const std::vector<uint8_t>& bytes, const std::string& name) {
    const elf_image image = parse_elf(bytes, name);
    // Check every segment before writing any, so a refused file leaves RAM
    // as it was.
    for (const elf_segment& segment : image.segments) {
        const std::optional<uint32_t> physical = physical_address(segment.physical_address);
        if (!physical || *physical > impl_->config.ram_size ||
            segment.memory_size > impl_->config.ram_size - *physical) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "segment at 0x%08x (0x%x bytes) lies outside the board's RAM (%u bytes)",
                          segment.physical_address, segment.memory_size, impl_->config.ram_size);
            throw board_error(name + ": " + text);
        }
    }
    const elf_segment* entry_segment = &image.segments.front();
    for (const elf_segment& segment : image.segments) {
        uint8_t* to = impl_->ram_at(segment.physical_address, segment.memory_size);
        std::memcpy(to, segment.bytes.data(), segment.bytes.size());
        std::memset(to + segment.bytes.size(), 0, segment.memory_size - segment.bytes.size());
        if (image.entry - segment.virtual_address < segment.memory_size)
            entry_segment = &segment;
    }
    impl_->loaded = true;
    impl_->entry = image.entry;
    impl_->segment_base = entry_segment->virtual_address;
    impl_->segment_memory_size = entry_segment->memory_size;
    impl_->raw_size = static_cast<uint32_t>(entry_segment->bytes.size());
    impl_->cp0_cache_candidates.clear();
    for (const elf_segment& segment : image.segments)
        collect_candidates(segment, impl_->cp0_cache_candidates);
    std::sort(impl_->cp0_cache_candidates.begin(), impl_->cp0_cache_candidates.end());
    impl_->cp0_cache_candidates.erase(
        std::unique(impl_->cp0_cache_candidates.begin(), impl_->cp0_cache_candidates.end()),
        impl_->cp0_cache_candidates.end());
}

uint32_t board::entry() const { return impl_->entry; }
uint32_t board::raw_image_size() const { return impl_->raw_size; }
uint32_t board::image_end() const { return link_address + impl_->raw_size; }
uint32_t board::state_area() const { return state_area_for(image_end()); }
uint32_t board::stack_top() const { return stack_top_for(image_end()); }

void board::add_milestone(uint32_t address) { impl_->milestones.push_back(address); }

void board::set_wire_listener(std::function<void(uint8_t)> listener) {
    impl_->wire_listener = std::move(listener);
}

guard_regions board::default_guard_regions() const {
    const uint32_t state = state_area();
    const uint32_t stack = stack_top();
    const address_range relocation_source{kernel_load_address,
                                          kernel_load_address + (state - link_address)};
    const address_range moved_image{link_address, stack};
    const address_range workspace{stack, stack + 4 * probability_cells(8, 4)};
    const address_range output_window{kernel_load_address, link_address};
    const address_range copy_and_state{link_address, state + state_area_size};
    const address_range loader_stack{state + state_area_size, stack};
    const address_range lsr{uart_lsr, uart_lsr + 4};
    const address_range thr{uart_thr, uart_thr + 4};
    guard_regions regions;
    regions.reads = {relocation_source, moved_image, workspace, output_window, lsr};
    regions.writes = {copy_and_state, loader_stack, workspace, output_window, thr};
    return regions;
}

void board::set_guard_regions(const guard_regions& regions) { impl_->guard = regions; }

void board::check_ram_range(uint32_t address, uint32_t length) const { impl_->ram_at(address, length); }

std::vector<uint8_t> board::read(uint32_t address, uint32_t length) const {
    const uint8_t* from = impl_->ram_at(address, length);
    return std::vector<uint8_t>(from, from + length);
}

void board::write(uint32_t address, const std::vector<uint8_t>& bytes) {
    uint8_t* to = impl_->ram_at(address, static_cast<uint32_t>(bytes.size()));
    std::memcpy(to, bytes.data(), bytes.size());
}

uint32_t board::read_word(uint32_t address) const {
    uint32_t word;
    std::memcpy(&word, impl_->ram_at(address, 4), 4);
    return word;
}

void board::write_word(uint32_t address, uint32_t value) {
    std::memcpy(impl_->ram_at(address, 4), &value, 4);
}

// ---------------------------------------------------------------- one boot

namespace {

constexpr int argument_registers[4] = {UC_MIPS_REG_A0, UC_MIPS_REG_A1, UC_MIPS_REG_A2,
                                       UC_MIPS_REG_A3};

// A word-granular bitmap over RAM: which block start addresses the block
// hook has already looked at.
class seen_blocks {
public:
    explicit seen_blocks(uint32_t ram_size) : bits_((ram_size / 4 + 63) / 64, 0) {}
    // True the first time for each physical word index.
    bool first_sight(uint32_t physical) {
        const uint32_t index = physical / 4;
        uint64_t& word = bits_[index / 64];
        const uint64_t bit = uint64_t(1) << (index % 64);
        if (word & bit)
            return false;
        word |= bit;
        return true;
    }

private:
    std::vector<uint64_t> bits_;
};

class boot_run {
public:
    boot_run(board::impl& board, boot_report& report, guard_regions guard)
        : board_(board), config_(board.config), report_(report), guard_(std::move(guard)),
          uart_(board.config, report, board.wire_listener), seen_(board.config.ram_size),
          hooked_(board.cp0_cache_candidates.size(), 0), executed_(board.config) {}

    ~boot_run() {
        if (uc_)
            uc_close(uc_);
    }

    void run(const uint32_t args[4]);

private:
    // Set-up
    void open_engine();
    void set_entry_registers(const uint32_t args[4]);
    void add_hook(int type, void* callback, uint64_t begin, uint64_t end);
    void install_hooks();

    // Callbacks (static trampolines take the run as user data)
    static void on_block(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void on_cp0_or_cache(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void on_milestone(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void arrive(milestone& m, uint64_t instructions);
    static void on_stack_write(uc_engine* uc, uc_mem_type type, uint64_t address, int size,
                               int64_t value, void* self);
    static void on_access(uc_engine* uc, uc_mem_type type, uint64_t address, int size,
                          int64_t value, void* self);
    void check_guard(uint32_t address, uint32_t size, bool write);
    void watch(uint32_t address, uint32_t size, bool write, uint32_t value);
    bool watched(uint32_t begin, uint32_t end, bool write) const;
    static bool on_unmapped(uc_engine* uc, uc_mem_type type, uint64_t address, int size,
                            int64_t value, void* self);
    static void on_exception(uc_engine* uc, uint32_t number, void* self);
    static uint64_t on_uart_read(uc_engine* uc, uint64_t offset, unsigned size, void* self);
    static void on_uart_write(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value,
                              void* self);

    // Block hook parts
    bool hook_new_candidates(uint32_t address, uint32_t size);
    bool in_loaded_segment(uint32_t address) const {
        return address - board_.segment_base < board_.segment_memory_size;
    }
    uint32_t ram_word(uint32_t address) const;
    uint32_t ram_bytes(uint32_t address, uint32_t size) const;
    void end_boot(outcome how);
    void end_boot_at(uint32_t address, outcome how);
    uint64_t instructions_at(uint32_t address) const {
        return block_start_count_ + (address - block_address_) / 4;
    }

    template <typename T> void keep(std::vector<T>& record, const T& entry) {
        if (record.size() < config_.record_limit)
            record.push_back(entry);
        else
            ++report_.records_dropped;
    }
    uint32_t reg(int id) const {
        uint32_t value = 0;
        uc_reg_read(uc_, id, &value);
        return value;
    }
    void finish_report(uc_err error);
    std::string describe_unmapped() const;
    void locate_exception();
    void locate_unmapped_access();
    uint32_t pc_of_access(size_t index) const;

    board::impl& board_;
    const board_config& config_;
    boot_report& report_;
    const guard_regions guard_; // used only with guard_memory
    uart_model uart_;
    uc_engine* uc_ = nullptr;

    seen_blocks seen_;
    std::vector<char> hooked_; // parallel to board_.cp0_cache_candidates
    std::optional<uint32_t> restart_at_;

    executed_counter executed_;

    uint64_t count_ = 0;             // instructions of the blocks entered so far
    uint64_t block_start_count_ = 0; // count_ before the current block
    uint32_t block_address_ = 0, block_size_ = 0;
    bool left_image_ = false;
    bool kernel_running_ = false;
    std::optional<outcome> end_;

    std::optional<uint32_t> exception_;
    uint32_t exception_pc_hint_ = 0;
    std::optional<uc_mem_type> unmapped_type_;
    uint32_t unmapped_address_ = 0, unmapped_size_ = 0;

    // guard_memory and watches: the accesses of the current block so far,
    // in order.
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

void boot_run::open_engine() {
    uc_err error = uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN),
                           &uc_);
    if (error != UC_ERR_OK) {
        uc_ = nullptr;
        throw board_error(std::string("cannot start the emulator: ") + uc_strerror(error));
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
        throw board_error(std::string("cannot set up the emulated board: ") + uc_strerror(error));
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
        throw board_error(std::string("cannot hook the emulator: ") + uc_strerror(error));
}

void boot_run::install_hooks() {
    // begin > end: every address.
    add_hook(UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), 1, 0);
    add_hook(UC_HOOK_INTR, reinterpret_cast<void*>(on_exception), 1, 0);
    add_hook(UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(on_unmapped), 1, 0);
    for (uint32_t address : board_.milestones) {
        report_.milestones.push_back({address, false, 0});
        add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(on_milestone), address, address);
    }
    if (config_.track_stack && board_.loaded) {
        const uint32_t stack_bottom = state_area_for(link_address + board_.raw_size) + state_area_size;
        const uint32_t top = stack_top_for(link_address + board_.raw_size);
        // Hook ranges are inclusive.
        add_hook(UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_stack_write), stack_bottom, top - 1);
    }
    // Both need every access of a block to find the pc of each one.
    if (config_.guard_memory || !config_.watches.empty())
        add_hook(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_access), 1, 0);
}

uint32_t boot_run::ram_word(uint32_t address) const {
    const std::optional<uint32_t> physical = physical_address(address);
    if (!physical || *physical > config_.ram_size - 4)
        return 0;
    uint32_t word;
    std::memcpy(&word, board_.ram + *physical, 4);
    return word;
}

// What RAM holds at address, size bytes (1 to 4), the first in the low
// byte; 0 outside RAM.
uint32_t boot_run::ram_bytes(uint32_t address, uint32_t size) const {
    const std::optional<uint32_t> physical = physical_address(address);
    if (!physical || *physical > config_.ram_size - size)
        return 0;
    uint32_t value = 0;
    std::memcpy(&value, board_.ram + *physical, size);
    return value;
}

// The boot ends at the start of a block (a halt, the hand-off), before its
// code hooks run: a milestone there is reached all the same.
void boot_run::end_boot_at(uint32_t address, outcome how) {
    for (milestone& m : report_.milestones)
        if (m.address == address)
            arrive(m, count_);
    end_boot(how);
}

void boot_run::end_boot(outcome how) {
    end_ = how;
    uc_emu_stop(uc_);
}

// Looks at a block the first time it starts at an address: if it holds a
// candidate mtc0/cache word not hooked yet, hooks it and asks for the block
// to be translated again, since a code hook only reaches code translated
// after it was added.  Returns true when the block must be restarted.
bool boot_run::hook_new_candidates(uint32_t address, uint32_t size) {
    const std::vector<uint32_t>& candidates = board_.cp0_cache_candidates;
    auto it = std::lower_bound(candidates.begin(), candidates.end(), address);
    bool added = false;
    for (; it != candidates.end() && *it - address < size; ++it) {
        const size_t index = static_cast<size_t>(it - candidates.begin());
        if (hooked_[index])
            continue;
        hooked_[index] = 1;
        add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(on_cp0_or_cache), *it, *it);
        added = true;
    }
    if (added)
        uc_ctl_remove_cache(uc_, address, uint64_t(address) + size);
    return added;
}

void boot_run::on_block(uc_engine*, uint64_t address64, uint32_t size, void* self) {
    boot_run& run = *static_cast<boot_run*>(self);
    const uint32_t address = static_cast<uint32_t>(address64);

    if (run.config_.record_cp0_and_cache && !run.board_.cp0_cache_candidates.empty()) {
        const std::optional<uint32_t> physical = physical_address(address);
        if (physical && *physical < run.config_.ram_size && run.seen_.first_sight(*physical) &&
            run.hook_new_candidates(address, size)) {
            // Stopped before any instruction of the block ran.
            run.restart_at_ = address;
            uc_emu_stop(run.uc_);
            return;
        }
    }

    if (address == kernel_load_address && !run.kernel_running_ &&
        (run.left_image_ || !run.in_loaded_segment(address))) {
        run.report_.instructions_to_kernel = run.count_;
        if (!run.config_.run_kernel) {
            run.end_boot_at(address, outcome::kernel_entered);
            return;
        }
        run.kernel_running_ = true;
    }
    if (!run.in_loaded_segment(address))
        run.left_image_ = true;

    if (run.ram_word(address) == mips::branch_to_self) {
        run.end_boot_at(address, run.kernel_running_ ? outcome::kernel_halted : outcome::halted);
        return;
    }

    const uint32_t instructions = size / 4;
    if (run.count_ + instructions > run.config_.instruction_budget) {
        run.end_boot(outcome::runaway);
        return;
    }
    run.block_start_count_ = run.count_;
    run.block_address_ = address;
    run.block_size_ = size;
    run.count_ += instructions;
    run.block_accesses_.clear();
    run.near_access_.reset();
    run.open_partial_store_.reset();
    run.executed_.enter_block(address, size);
}

// Decodes the word where it stands now: a candidate that holds something
// else by the time it runs (the kernel unpacked over the loaded image)
// logs nothing.
void boot_run::on_cp0_or_cache(uc_engine*, uint64_t address64, uint32_t, void* self) {
    boot_run& run = *static_cast<boot_run*>(self);
    const uint32_t address = static_cast<uint32_t>(address64);
    const uint32_t word = run.ram_word(address);
    if (mips::is_mtc0(word)) {
        const uint32_t value = run.reg(UC_MIPS_REG_0 + static_cast<int>(mips::mtc0_rt(word)));
        run.keep(run.report_.cp0_writes, cp0_write{address, mips::mtc0_rd(word), value, mips::mtc0_sel(word)});
    } else if (mips::is_cache(word)) {
        const uint32_t base = run.reg(UC_MIPS_REG_0 + static_cast<int>(mips::cache_base(word)));
        run.keep(run.report_.cache_ops,
                 cache_op{address, mips::cache_op(word), base + static_cast<uint32_t>(mips::cache_offset(word))});
    }
}

void boot_run::on_milestone(uc_engine*, uint64_t address64, uint32_t, void* self) {
    boot_run& run = *static_cast<boot_run*>(self);
    const uint32_t address = static_cast<uint32_t>(address64);
    for (milestone& m : run.report_.milestones)
        if (m.address == address)
            arrive(m, run.instructions_at(address));
}

void boot_run::arrive(milestone& m, uint64_t instructions) {
    if (!m.reached) {
        m.reached = true;
        m.instructions = instructions;
    }
    ++m.arrivals;
    m.last_instructions = instructions;
}

void boot_run::on_stack_write(uc_engine*, uc_mem_type, uint64_t address64, int, int64_t, void* self) {
    boot_run& run = *static_cast<boot_run*>(self);
    if (run.kernel_running_)
        return;
    const uint32_t address = static_cast<uint32_t>(address64);
    if (run.report_.lowest_stack_write == 0 || address < run.report_.lowest_stack_write)
        run.report_.lowest_stack_write = address;
}

void boot_run::on_access(uc_engine*, uc_mem_type type, uint64_t address64, int size, int64_t value,
                         void* self) {
    boot_run& run = *static_cast<boot_run*>(self);
    const uint32_t address = static_cast<uint32_t>(address64);
    const bool write = type == UC_MEM_WRITE;
    run.block_accesses_.push_back({address, static_cast<uint32_t>(size), write});
    if (!run.config_.watches.empty())
        run.watch(address, static_cast<uint32_t>(size), write, static_cast<uint32_t>(value));
    if (run.config_.guard_memory && !run.kernel_running_)
        run.check_guard(address, static_cast<uint32_t>(size), write);
}

void boot_run::check_guard(uint32_t address, uint32_t size, bool write) {
    const std::vector<address_range>& allowed = write ? guard_.writes : guard_.reads;
    for (const address_range& range : allowed)
        if (range.holds(address, size))
            return;
    const uint32_t pc = pc_of_access(block_accesses_.size() - 1);
    keep(report_.violations, guard_violation{pc, address, size, write});
}

bool boot_run::watched(uint32_t begin, uint32_t end, bool write) const {
    for (const access_watch& w : config_.watches)
        if ((write ? w.stores : w.loads) && begin < w.range.end && w.range.begin < end)
            return true;
    return false;
}

// Records the latest access if it reaches a watched range, as the bytes
// its instruction takes or changes: the second access of a lwl/lwr (the
// aligned word) is not one, and the later bytes of a swl/swr fill in the
// record its first byte opened.
void boot_run::watch(uint32_t address, uint32_t size, bool write, uint32_t value) {
    // Whatever an instruction reaches lies in the aligned word of the
    // accesses Unicorn shows for it; finding the pc costs a walk over the
    // block, so only accesses near a watched range are looked at.
    const uint32_t word_begin = address & ~3u;
    const uint32_t word_end = word_begin + ((address - word_begin + size + 3) & ~3u);
    if (!watched(word_begin, word_end, write))
        return;
    const size_t index = block_accesses_.size() - 1;
    const uint32_t pc = pc_of_access(index);
    const bool same_instruction = near_access_ && *near_access_ + 1 == index && near_access_pc_ == pc;
    near_access_ = index;
    near_access_pc_ = pc;
    const mips::partial_word part = mips::partial_word_of(ram_word(pc));
    if (part != mips::partial_word::none && same_instruction) {
        if (write && open_partial_store_) {
            watched_access& record = report_.watched_accesses[*open_partial_store_];
            record.value |= (value & 0xFF) << (8 * (address - record.address));
        }
        return;
    }
    open_partial_store_.reset();
    watched_access record;
    record.instructions = instructions_at(pc);
    record.pc = pc;
    record.store = write;
    if (part == mips::partial_word::none) {
        record.address = address;
        record.size = size;
    } else {
        record.address = mips::partial_word_begin(part, address);
        record.size = mips::partial_word_size(part, address);
    }
    if (!watched(record.address, record.end(), write))
        return;
    if (!write)
        record.value = ram_bytes(record.address, record.size);
    else if (part == mips::partial_word::none)
        record.value = size == 4 ? value : value & ((1u << (8 * size)) - 1);
    else
        record.value = (value & 0xFF) << (8 * (address - record.address));
    if (write && part != mips::partial_word::none && report_.watched_accesses.size() < config_.record_limit)
        open_partial_store_ = report_.watched_accesses.size();
    keep(report_.watched_accesses, record);
}

// PC in a memory hook is only as exact as Unicorn last stored it (often the
// block's start).  A block runs straight through, each load or store once
// and in order, so the accesses seen since the block began map onto its
// load and store instructions one by one.
uint32_t boot_run::pc_of_access(size_t index) const {
    size_t next = 0; // first access not yet matched to an instruction
    for (uint32_t offset = 0; offset < block_size_ && next < block_accesses_.size(); offset += 4) {
        const uint32_t pc = block_address_ + offset;
        size_t taken = 0;
        switch (mips::memory_access_of(ram_word(pc))) {
        case mips::memory_access::none: break;
        case mips::memory_access::one: taken = 1; break;
        case mips::memory_access::load_pair: taken = 2; break;
        case mips::memory_access::store_bytes:
            // The first byte is at the instruction's address, which tells
            // how many follow.
            taken = mips::partial_word_size(mips::partial_word_of(ram_word(pc)), block_accesses_[next].address);
            break;
        }
        if (index < next + taken)
            return pc;
        next += taken;
    }
    return block_address_;
}

bool boot_run::on_unmapped(uc_engine*, uc_mem_type type, uint64_t address64, int size, int64_t,
                           void* self) {
    boot_run& run = *static_cast<boot_run*>(self);
    run.unmapped_type_ = type;
    run.unmapped_address_ = static_cast<uint32_t>(address64);
    run.unmapped_size_ = static_cast<uint32_t>(size);
    return false; // let the access fail: the boot ends as a fault
}

void boot_run::on_exception(uc_engine* uc, uint32_t number, void* self) {
    boot_run& run = *static_cast<boot_run*>(self);
    run.exception_ = number;
    // Unicorn sets PC to the next instruction for syscall and clears it for
    // every other exception; the block tells where it happened.
    uint32_t pc = 0;
    uc_reg_read(uc, UC_MIPS_REG_PC, &pc);
    run.exception_pc_hint_ = pc;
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

std::string boot_run::describe_unmapped() const {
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

void boot_run::locate_exception() {
    std::optional<uint32_t> pc;
    if (*exception_ == exception_syscall) {
        pc = exception_pc_hint_ - 4;
    } else {
        fault_event event;
        event.exception = true;
        event.number = *exception_;
        pc = find_faulting_instruction(uc_, board_.ram, config_.ram_size, event, block_address_, block_size_);
    }
    char text[160];
    if (!pc && block_size_ == 0) {
        // No block ran: the very first fetch failed.
        pc = board_.entry;
    }
    if (pc) {
        report_.pc = *pc;
        std::snprintf(text, sizeof text, "%s (exception %u) at 0x%08x", exception_name(*exception_),
                      *exception_, *pc);
    } else {
        // No instruction of the last block raises it alone: the fetch of the
        // next block failed, after a jump to a bad address.
        report_.pc = block_address_;
        std::snprintf(text, sizeof text, "%s (exception %u) after the block at 0x%08x",
                      exception_name(*exception_), *exception_, block_address_);
    }
    report_.fault_message = text;
}

void boot_run::locate_unmapped_access() {
    report_.fault_message = describe_unmapped();
    if (*unmapped_type_ == UC_MEM_FETCH_UNMAPPED) {
        report_.pc = unmapped_address_;
        return;
    }
    fault_event event;
    event.access = *unmapped_type_;
    event.address = unmapped_address_;
    const std::optional<uint32_t> pc =
        find_faulting_instruction(uc_, board_.ram, config_.ram_size, event, block_address_, block_size_);
    char text[32];
    if (pc) {
        report_.pc = *pc;
        std::snprintf(text, sizeof text, " at 0x%08x", *pc);
    } else {
        report_.pc = block_address_;
        std::snprintf(text, sizeof text, " in the block at 0x%08x", block_address_);
    }
    report_.fault_message += text;
}

void boot_run::finish_report(uc_err error) {
    report_.pc = reg(UC_MIPS_REG_PC);
    report_.sp = reg(UC_MIPS_REG_SP);
    report_.status = reg(UC_MIPS_REG_CP0_STATUS);
    for (int i = 0; i < 4; ++i)
        report_.a[i] = reg(argument_registers[i]);
    report_.instructions = count_;
    if (executed_.counting())
        report_.executed = executed_.per_address();

    if (exception_) {
        locate_exception();
    } else if (error != UC_ERR_OK) {
        end_ = outcome::fault;
        if (unmapped_type_)
            locate_unmapped_access();
        else
            report_.fault_message = uc_strerror(error);
    } else if (!end_) {
        end_ = outcome::fault;
        report_.fault_message = "emulation stopped without a reason";
    }
    report_.end = *end_;

    if (board_.loaded) {
        const uint32_t state = state_area_for(link_address + board_.raw_size);
        const std::optional<uint32_t> physical = physical_address(state);
        if (physical && *physical + state_area_size <= config_.ram_size)
            std::memcpy(report_.state, board_.ram + *physical, state_area_size);
    }
}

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

} // namespace

boot_report board::boot(const uint32_t args[4]) {
    if (!impl_->loaded)
        throw board_error("boot: no image loaded");
    boot_report report;
    const auto start = std::chrono::steady_clock::now();
    {
        guard_regions guard;
        if (impl_->config.guard_memory)
            guard = impl_->guard ? *impl_->guard : default_guard_regions();
        boot_run run(*impl_, report, std::move(guard));
        run.run(args);
    }
    report.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

} // namespace brimlet::board
