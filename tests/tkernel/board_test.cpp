// The test kernel on the emulated board: planted at kernel_load_address and
// entered by a jump, as the loader enters it, with chosen a0..a3, sp and
// Status; its report must carry them and the checksum the host computes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "boot/layout.h"
#include "console/uart.h"
#include "tests/support/test_kernel.h"
#include "tkernel/pad.h"
#include "tkernel/report.h"

using namespace brimlet;
using namespace brimlet::tkernel;
using bytes = std::vector<uint8_t>;

namespace {

void append_word(bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void append_half(bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Where the entering code runs: the loader's own address, well away from
// the kernel and its stack.
constexpr uint32_t trampoline_address = link_address;

// Sets sp, then jumps (without link) to kernel_load_address, leaving a0..a3
// and Status as the board set them.
std::vector<uint32_t> trampoline_code(uint32_t sp_value) {
    const uint32_t sp = 29;
    return {
        0x3C000000u | sp << 16 | sp_value >> 16,               // lui  sp, hi
        0x34000000u | sp << 21 | sp << 16 | (sp_value & 0xFFFF), // ori  sp, sp, lo
        0x08000000u | ((kernel_load_address >> 2) & 0x3FFFFFF),  // j    kernel_load_address
        0,                                                       // nop
    };
}

// A minimal boot image: ELF32 header, one program header, the code.
bytes trampoline_elf(uint32_t sp_value) {
    const uint32_t header_size = 52, program_header_size = 32;
    const uint32_t code_offset = header_size + program_header_size;
    bytes code;
    for (uint32_t word : trampoline_code(sp_value))
        append_word(code, word);

    bytes elf = {0x7F, 'E', 'L', 'F', 1 /* 32-bit */, 1 /* little-endian */, 1 /* version */};
    elf.resize(16, 0);
    append_half(elf, 2);  // ET_EXEC
    append_half(elf, 8);  // EM_MIPS
    append_word(elf, 1);  // EV_CURRENT
    append_word(elf, trampoline_address);
    append_word(elf, header_size); // e_phoff
    append_word(elf, 0);           // e_shoff
    append_word(elf, 0);           // e_flags
    append_half(elf, header_size);
    append_half(elf, program_header_size);
    append_half(elf, 1); // e_phnum
    append_half(elf, 40);
    append_half(elf, 0);
    append_half(elf, 0);

    append_word(elf, 1); // PT_LOAD
    append_word(elf, code_offset);
    append_word(elf, trampoline_address);
    append_word(elf, trampoline_address);
    append_word(elf, static_cast<uint32_t>(code.size()));
    append_word(elf, static_cast<uint32_t>(code.size()));
    append_word(elf, 5); // R+X
    append_word(elf, 4);
    elf.insert(elf.end(), code.begin(), code.end());
    return elf;
}

struct entry_state {
    const char* name;
    uint32_t args[4];
    uint32_t sp;
    uint32_t status;
};

// Argument words of any value reach the kernel; Status as the boot monitor
// leaves it and as startup leaves it.
const entry_state entry_states[] = {
    {"zeros_monitor_status", {0, 0, 0, 0}, stack_top_for(0x8273FEAA) - argument_save_area_size, 0x00400004},
    {"ones_startup_status", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0x80FFFFF0, 0x10400000},
    {"loader_addresses", {kernel_load_address, link_address, uart_base, 1}, 0x827C1EE0, 0x1040FF00},
    {"distinct_bits", {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210}, 0x83FFFF00, 0x10000000},
};

void PrintTo(const entry_state& e, std::ostream* os) { *os << e.name; }

struct kernel_size {
    const char* name;
    uint32_t size; // 0: the kernel as built
};

const kernel_size kernel_sizes[] = {
    {"as_built", 0},
    {"padded_1MiB", 1u << 20},
    {"padded_ragged", (1u << 20) + 3},
};

void PrintTo(const kernel_size& k, std::ostream* os) { *os << k.name; }

// Behind the kernel the loader leaves the old image; a kernel that reads
// past its last byte sees this instead of zeros.
const uint8_t garbage_behind = 0xA5;

class KernelOnBoard : public testing::TestWithParam<std::tuple<entry_state, kernel_size>> {};

TEST_P(KernelOnBoard, ReportsWhatItWasGivenAndItsChecksum) {
    const entry_state& entry = std::get<0>(GetParam());
    const uint32_t size = std::get<1>(GetParam()).size;
    const bytes kernel = size == 0 ? test_support::built_test_kernel() : pad_kernel(test_support::built_test_kernel(), size);

    board::board_config config;
    config.initial_status = entry.status;
    config.run_kernel = true;
    board::board b(config);
    b.load_elf(trampoline_elf(entry.sp));
    b.write(kernel_load_address, kernel);
    b.write(kernel_load_address + static_cast<uint32_t>(kernel.size()), bytes(64, garbage_behind));

    const board::boot_report run = b.boot(entry.args);
    ASSERT_EQ(run.end, board::outcome::kernel_halted)
        << board::outcome_name(run.end) << " " << run.fault_message << "\n" << run.wire;
    const kernel_report r = parse_report(run.wire);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.a[i], entry.args[i]) << "a" << i;
    EXPECT_EQ(r.sp, entry.sp);
    EXPECT_EQ(r.status, entry.status);
    EXPECT_EQ(r.length, kernel.size());
    EXPECT_EQ(r.sum, checksum(kernel));
    EXPECT_EQ(b.read(kernel_load_address, static_cast<uint32_t>(kernel.size())), kernel)
        << "the kernel wrote into its own bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Tkernel, KernelOnBoard,
    testing::Combine(testing::ValuesIn(entry_states), testing::ValuesIn(kernel_sizes)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

} // namespace
