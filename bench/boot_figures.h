// Boots on the emulated board and the figures read off them: instructions
// between labels, stack depth, workspace touched.  Every boot is checked to
// have unpacked the kernel byte for byte before its figures are used.
#ifndef BRIMLET_BENCH_BOOT_FIGURES_H
#define BRIMLET_BENCH_BOOT_FIGURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "bench/decode_parts.h"
#include "host/elf.h"

namespace brimlet::bench {

// Instructions executed in each phase of a boot, entry to hand-off.
struct loader_phases {
    uint64_t startup_copy = 0;       // entry -> maintain_line
    uint64_t startup_cache_loop = 0; // maintain_line -> clear_state
    uint64_t header_and_banners = 0; // clear_state -> decode_kernel_stream
    uint64_t decoding = 0;           // decode_kernel_stream -> maintain_kernel_range ("done!" included)
    uint64_t kernel_cache_loop = 0;  // maintain_kernel_range -> the announcement's console_printf
    uint64_t announcement = 0;       // that call -> the kernel's first instruction
    uint64_t to_kernel = 0;          // entry -> the kernel's first instruction
};

struct memory_figures {
    uint32_t stack_depth = 0;       // bytes below stack_top that were stored to
    uint32_t workspace_touched = 0; // bytes from stack_top up to the highest word changed
};

struct loader_boot {
    loader_phases phases;
    part_counts decoding_parts; // the decoding phase by part
    memory_figures memory;
    uint32_t uart_busy_reads = 0; // the board's UART setting the print phases depend on
    double board_seconds = 0;
};

struct sdk_boot {
    uint64_t decoding = 0; // LzmaDecode's entry -> decode_finished
    part_counts decoding_parts;
    memory_figures memory;
    double board_seconds = 0;
};

// How the decoding instructions are put to parts: addr2line from the cross
// tools, its files in `directory`.
struct part_naming {
    std::string cross_compile;
    std::string directory;
};

// The boot image built from `kernel`; `loader` is its loader.elf.
loader_boot boot_loader_image(const std::string& image, const host::elf_file& loader,
                              const std::vector<uint8_t>& kernel, const part_naming& naming);

// The SDK decoder program linked with the same stream; `program` is its
// linked file.
sdk_boot boot_sdk_program(const std::string& image, const host::elf_file& program,
                          const std::vector<uint8_t>& kernel, const part_naming& naming);

} // namespace brimlet::bench

#endif
