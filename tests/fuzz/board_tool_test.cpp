// brimlet-board given a real boot image cut short at each part of the file,
// or marked for another machine: one line naming the file and the fault,
// exit status 1, nothing on stdout.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "fuzz/boot_images.h"
#include "host/run.h"
#include "tests/support/build_paths.h"

namespace {

namespace fuzz = brimlet::fuzz;
using fuzz::bytes;

// Built on the first call and kept until the program ends, so the cases share one image and the
// returned reference stays valid. Callers that want to damage it must work on a copy.
const fuzz::linked_image& real_image() {
    static fuzz::image_store images(fuzz::build_inputs_in(test_support::build_dir()),
                                     fuzz::test_kernels(test_support::build_dir(), {}), 0);
    return images.base(0).image;
}

// The process id keeps test processes that run side by side from writing over each other's files.
std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "bootfuzz_board_" + std::to_string(::getpid()) + "_" + name;
}

// Returns void because ASSERT_TRUE can only be used in a function that does.
void write_file(const std::string& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << path;
}

brimlet::host::run_result run_board(const std::string& image) {
    brimlet::host::run_request request;
    request.argv = {test_support::board_tool(), image};
    request.standard_output = brimlet::host::output::captured();
    request.standard_error = brimlet::host::output::captured();
    return brimlet::host::run_program(request);
}

// Where the bytes of a real image end, from its layout.
struct bad_image {
    // Serves as the test's name as well as part of the file name, so it must be unique in the
    // table and hold only letters, digits and underscores.
    const char* name;
    // The file's new length, or -1 to keep it.
    std::function<long(const fuzz::linked_image&)> cut_at;
    // The sentinel is -1 and not 0 because 0 is EM_NONE, a value the table tests.
    int machine; // e_machine to set, or -1
    std::string message;
};

class BoardToolRefuses : public ::testing::TestWithParam<bad_image> {};

TEST_P(BoardToolRefuses, WithOneLineAndExitStatusOne) {
    const bad_image& c = GetParam();
    bytes file = real_image().file;
    // Rows that give nullptr leave the function empty; it then tests false and the file keeps its
    // full length.
    if (c.cut_at)
        file.resize(static_cast<size_t>(c.cut_at(real_image())));
    if (c.machine >= 0) {
        // Narrowed to 16 bits, the size of e_machine, so that the copy overwrites that field and
        // not the bytes after it.
        const uint16_t machine = static_cast<uint16_t>(c.machine);
        std::memcpy(file.data() + offsetof(Elf32_Ehdr, e_machine), &machine, sizeof machine);
    }
    const std::string path = temp_path(std::string(c.name) + ".elf");
    write_file(path, file);
    const brimlet::host::run_result r = run_board(path);
    std::remove(path.c_str());

    EXPECT_EQ(r.status(), 1) << r.err;
    // Compares the whole of stderr, so a second line or a missing newline fails as well as a wrong
    // text.
    EXPECT_EQ(r.err, "brimlet-board: " + path + ": " + c.message + "\n");
    EXPECT_EQ(r.out, "");
}

// Shared by the cut in the loader and the cut in the stream, since segment 0 covers both.
const std::string segment_cut = "truncated: segment 0 runs past the end of the file";
// Left open on purpose: each row adds the machine number in decimal and the closing bracket.
const std::string not_mips = "not a MIPS ELF file (machine ";

// The cuts move forward through the file, each passing the checks that stopped the ones before.
// The ELF header is 52 bytes, so 40 ends inside it; half of a 32-byte program header more makes
// 68. The last cut drops a single byte of the stream. The machine rows keep the length, so the
// machine number is the one thing wrong with them.
INSTANTIATE_TEST_SUITE_P(
    Table, BoardToolRefuses,
    ::testing::Values(
        bad_image{"Empty", [](const fuzz::linked_image&) { return 0L; }, -1, "empty file, not an ELF image"},
        bad_image{"InsideTheMagic", [](const fuzz::linked_image&) { return 3L; }, -1, "not an ELF file"},
        bad_image{"InsideTheFileHeader", [](const fuzz::linked_image&) { return 40L; }, -1,
                  "truncated ELF header"},
        bad_image{"InsideTheProgramHeader",
                  [](const fuzz::linked_image&) { return long(sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr) / 2); }, -1,
                  "truncated: program headers run past the end of the file"},
        bad_image{"InsideTheLoader",
                  [](const fuzz::linked_image& i) { return long(i.stream_offset - i.raw_size / 2); }, -1,
                  segment_cut},
        bad_image{"WithoutTheStreamsLastByte",
                  [](const fuzz::linked_image& i) { return long(i.stream_offset + i.stream_length - 1); }, -1,
                  segment_cut},
        bad_image{"MachineNone", nullptr, EM_NONE, not_mips + "0)"},
        bad_image{"MachineX86", nullptr, EM_386, not_mips + "3)"},
        bad_image{"MachineMipsR3000LittleEndian", nullptr, EM_MIPS_RS3_LE, not_mips + "10)"},
        bad_image{"MachineArm", nullptr, EM_ARM, not_mips + "40)"},
        bad_image{"MachineX86_64", nullptr, EM_X86_64, not_mips + "62)"},
        bad_image{"MachineRiscV", nullptr, EM_RISCV, not_mips + "243)"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
