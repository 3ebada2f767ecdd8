// unpack_and_start_kernel: everything between startup and the kernel.
//
// Announces the loader, reads and checks the stream header, unpacks the
// kernel to kernel_load_address, maintains the caches over its declared
// range and jumps into it with the boot monitor's a0..a3.  Every failure
// prints its messages and halts; nothing returns to the boot monitor.
#include "boot/loader_state.h"
#include "console/console.h"
#include "loader/cache.h"
#include "loader/lzma_binding.h"
#include "loader/stream_header.h"

using namespace brimlet;

// Each text starts on a 4-byte boundary of the texts block.
#define LOADER_TEXT extern const char __attribute__((aligned(4)))

extern "C" {
LOADER_TEXT banner_text[] = "\n\nBrimlet kernel loader for MIPS based SoC\n";
LOADER_TEXT notice_text[] = "Kernel compressed by Igor Pavlov's LZMA SDK\n";
LOADER_TEXT bad_properties_text[] = "Incorrect LZMA stream properties!\n";
LOADER_TEXT system_halted_text[] = "\nSystem halted!\n";
LOADER_TEXT decompressing_text[] = "Decompressing kernel... ";
LOADER_TEXT done_text[] = "done!\n";
LOADER_TEXT failed_text[] = "failed, ";
LOADER_TEXT data_error_text[] = "data error!\n";
LOADER_TEXT starting_kernel_text[] = "Starting kernel at %08x...\n\n";
// Ours: a size beyond link_address would unpack over the running loader.
LOADER_TEXT kernel_too_large_text[] = "Kernel too large for the load area!\n";
}

namespace {

[[noreturn]] void halt_after(const char* reason) {
    console_printf(reason);
    console_printf(system_halted_text);
    halt_forever();
}

} // namespace

// Lines are visited by address from the first line of the range to the line
// holding its last byte; a size of 0 maintains nothing.  Named, and kept out
// of line, so a profile of the boot can find the loop.
extern "C" __attribute__((noinline)) void maintain_kernel_range(uint32_t start, uint32_t size) {
    if (size == 0)
        return;
    const uint32_t line_mask = ~(cache_line_size - 1);
    const uint32_t last = (start + size - 1) & line_mask;
    for (uint32_t line = start & line_mask;; line += cache_line_size) {
        writeback_invalidate_data_line(line);
        invalidate_instruction_line(line);
        if (line == last)
            break;
    }
    // The write-backs complete before the kernel's first fetch.
    sync_memory();
}

namespace {

// The hand-off in place of a return: a0..a3 as the boot monitor gave them,
// sp back where startup set it, a jump without link.
[[noreturn]] void enter_kernel(uint32_t entry, const volatile uint32_t (&boot_args)[4]) {
    register uint32_t a0 asm("$4") = boot_args[0];
    register uint32_t a1 asm("$5") = boot_args[1];
    register uint32_t a2 asm("$6") = boot_args[2];
    register uint32_t a3 asm("$7") = boot_args[3];
    const uint32_t initial_sp = address_of(stack_top) - argument_save_area_size;
    asm volatile(".set push\n\t"
                 ".set noreorder\n\t"
                 "move $sp, %4\n\t"
                 "jr %5\n\t"
                 "nop\n\t"
                 ".set pop"
                 :
                 : "r"(a0), "r"(a1), "r"(a2), "r"(a3), "r"(initial_sp), "r"(entry));
    __builtin_unreachable();
}

} // namespace

extern "C" [[noreturn]] void unpack_and_start_kernel(uint32_t a0, uint32_t a1, uint32_t a2,
                                                     uint32_t a3) {
    // In the frame, not in loader_state: nothing may touch them until the jump.
    volatile uint32_t boot_args[4] = {a0, a1, a2, a3};

    console_printf(banner_text);
    console_printf(notice_text);

    volatile loader_state& state = the_loader_state();
    state.kernel_address = kernel_load_address;
    uint8_t properties_block[5];
    const uint32_t declared_size = read_stream_header(properties_block);
    if (properties_block[header_properties_offset] >= properties_limit)
        halt_after(bad_properties_text);
    if (declared_size > max_kernel_size)
        halt_after(kernel_too_large_text);
    const stream_parameters parameters = split_properties(properties_block[header_properties_offset]);
    state.pb = parameters.pb;
    state.lp = parameters.lp;
    state.lc = parameters.lc;

    console_printf(decompressing_text);
    if (decode_kernel_stream(declared_size) != decode_success) {
        console_printf(failed_text);
        halt_after(data_error_text);
    }
    console_printf(done_text);

    const uint32_t kernel_address = state.kernel_address;
    maintain_kernel_range(kernel_address, state.unpacked_size);
    console_printf(starting_kernel_text, kernel_address);
    enter_kernel(kernel_address, boot_args);
}
