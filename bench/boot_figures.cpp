#include "bench/boot_figures.h"

#include <initializer_list>

#include "board/board.h"
#include "boot/layout.h"
#include "host/error.h"
#include "host/little_endian.h"
#include "loader/lzma_binding.h"

namespace brimlet::bench {

namespace {

// No probability cell (11 bits) can hold it, so any cell the decoder sets
// shows up as changed.
constexpr uint32_t workspace_sentinel = 0xA5C3E1F7u;
constexpr uint32_t largest_workspace_bytes = 4 * probability_cells(8, 4);

// Each instruction run from `from` up to `until` is counted at its address.
board::board_config counting_config(uint32_t from, uint32_t until) {
    board::board_config config;
    // Logging cache operations costs host time and changes no count.
    config.record_cp0_and_cache = false;
    config.track_stack = true;
    config.count_executed = true;
    config.count_from = from;
    config.count_until = until;
    return config;
}

void fill_workspace(board::board& b) {
    std::vector<uint8_t> fill(largest_workspace_bytes);
    for (size_t at = 0; at < fill.size(); at += 4)
        host::set_le32_at(fill, at, workspace_sentinel);
    b.write(b.stack_top(), fill);
}

// Boots as the boot monitor would, a0..a3 zero, with the workspace filled
// so that each cell the decoder sets shows; each address is a milestone.
board::boot_report boot_with_milestones(board::board& b, std::initializer_list<uint32_t> milestones) {
    for (uint32_t address : milestones)
        b.add_milestone(address);
    fill_workspace(b);
    const uint32_t args[4] = {0, 0, 0, 0};
    return b.boot(args);
}

uint32_t workspace_touched(const board::board& b) {
    const std::vector<uint8_t> after = b.read(b.stack_top(), largest_workspace_bytes);
    for (size_t end = after.size(); end >= 4; end -= 4)
        if (host::le32_at(after, end - 4) != workspace_sentinel)
            return static_cast<uint32_t>(end);
    return 0;
}

memory_figures memory_of(const board::board& b, const board::boot_report& report) {
    memory_figures figures;
    if (report.lowest_stack_write != 0)
        figures.stack_depth = b.stack_top() - report.lowest_stack_write;
    figures.workspace_touched = workspace_touched(b);
    return figures;
}

// The error for a boot that ended some other way than `expected`.
host::error ended_otherwise(const std::string& who, const board::boot_report& report, const std::string& expected) {
    return host::error(who + " ended " + board::outcome_name(report.end) + " instead of " + expected +
                       (report.fault_message.empty() ? "" : ": " + report.fault_message));
}

void check_unpacked(const board::board& b, const std::vector<uint8_t>& kernel, const std::string& who) {
    if (b.read(kernel_load_address, static_cast<uint32_t>(kernel.size())) != kernel)
        throw host::error(who + " did not unpack the kernel byte for byte");
}

const board::milestone& milestone_at(const board::boot_report& report, uint32_t address,
                                     const std::string& label, const std::string& who) {
    for (const board::milestone& m : report.milestones)
        if (m.address == address) {
            if (!m.reached)
                throw host::error(who + " never reached " + label);
            return m;
        }
    throw host::error(who + ": no milestone at " + label);
}

// The executed counts of a phase by part; they must add up to the phase as
// the milestones count it.
part_counts parts_of_phase(const board::boot_report& report, uint64_t phase, const host::elf_file& program,
                           const part_naming& naming, const std::string& who) {
    const part_counts parts = count_by_part(report.executed, program.name(), naming.cross_compile, naming.directory);
    if (parts.total() != phase)
        throw host::error(who + ": the decoding phase's per-address counts add up to " +
                          std::to_string(parts.total()) + " instructions, not " + std::to_string(phase));
    return parts;
}

// Differences of counts that must come in this order.
uint64_t between(uint64_t from, uint64_t to, const char* phase, const std::string& who) {
    if (to < from)
        throw host::error(who + ": the " + phase + " phase ends before it starts");
    return to - from;
}

} // namespace

loader_boot boot_loader_image(const std::string& image, const host::elf_file& loader,
                              const std::vector<uint8_t>& kernel, const part_naming& naming) {
    const std::string who = "the loader's boot of " + image;
    const uint32_t decode_start = loader.symbol("decode_kernel_stream");
    const uint32_t kernel_cache_start = loader.symbol("maintain_kernel_range");
    // Both are routines the main routine calls, so each starts a block.
    const board::board_config config = counting_config(decode_start, kernel_cache_start);
    board::board b(config);
    b.load_elf_file(image);
    if (b.stack_top() != loader.symbol("stack_top"))
        throw host::error(who + ": the board and loader.elf disagree on stack_top");

    // startup runs where the boot monitor entered it, its labels moved by
    // the same offset; the rest runs at the link address.
    const uint32_t startup_offset = b.entry() - link_address;
    const uint32_t copy_end = loader.symbol("maintain_line") + startup_offset;
    const uint32_t cache_loop_end = loader.symbol("clear_state") + startup_offset;
    const uint32_t printf_entry = loader.symbol("console_printf");
    const board::boot_report report =
        boot_with_milestones(b, {copy_end, cache_loop_end, decode_start, kernel_cache_start, printf_entry});
    if (report.end != board::outcome::kernel_entered)
        throw ended_otherwise(who, report, "entering the kernel");
    check_unpacked(b, kernel, who);

    const uint64_t copied = milestone_at(report, copy_end, "maintain_line", who).instructions;
    const uint64_t maintained = milestone_at(report, cache_loop_end, "clear_state", who).instructions;
    const uint64_t decoding = milestone_at(report, decode_start, "decode_kernel_stream", who).instructions;
    const uint64_t decoded = milestone_at(report, kernel_cache_start, "maintain_kernel_range", who).instructions;
    // The announcement is the boot's last print.
    const uint64_t announcing = milestone_at(report, printf_entry, "console_printf", who).last_instructions;

    loader_boot boot;
    loader_phases& p = boot.phases;
    p.startup_copy = copied;
    p.startup_cache_loop = between(copied, maintained, "start-up cache loop", who);
    p.header_and_banners = between(maintained, decoding, "header and banners", who);
    p.decoding = between(decoding, decoded, "decoding", who);
    p.kernel_cache_loop = between(decoded, announcing, "kernel cache loop", who);
    p.announcement = between(announcing, report.instructions_to_kernel, "announcement", who);
    p.to_kernel = report.instructions_to_kernel;
    boot.decoding_parts = parts_of_phase(report, p.decoding, loader, naming, who);
    boot.memory = memory_of(b, report);
    boot.uart_busy_reads = config.uart_busy_reads;
    boot.board_seconds = report.wall_seconds;
    return boot;
}

sdk_boot boot_sdk_program(const std::string& image, const host::elf_file& program,
                          const std::vector<uint8_t>& kernel, const part_naming& naming) {
    const std::string who = "the SDK decoder's boot of " + image;
    const uint32_t call = program.symbol("LzmaDecode");
    const uint32_t finished = program.symbol("decode_finished");
    board::board b(counting_config(call, finished));
    b.load_elf_file(image);
    const board::boot_report report = boot_with_milestones(b, {call, finished});
    // decode_finished halts with LzmaDecode's result and output length.
    if (report.end != board::outcome::halted || report.pc != finished)
        throw ended_otherwise(who, report, "halting in decode_finished");
    if (report.a[0] != 0 || report.a[1] != kernel.size())
        throw host::error(who + ": LzmaDecode returned " + std::to_string(report.a[0]) + " after " +
                          std::to_string(report.a[1]) + " of " + std::to_string(kernel.size()) + " bytes");
    check_unpacked(b, kernel, who);

    sdk_boot boot;
    boot.decoding = between(milestone_at(report, call, "LzmaDecode", who).instructions,
                            milestone_at(report, finished, "decode_finished", who).instructions,
                            "decoding", who);
    boot.decoding_parts = parts_of_phase(report, boot.decoding, program, naming, who);
    boot.memory = memory_of(b, report);
    boot.board_seconds = report.wall_seconds;
    return boot;
}

} // namespace brimlet::bench
