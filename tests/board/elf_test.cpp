// The boot monitor's ELF loading: what a good file gives, and a table of
// bad files, each refused with a one-line message naming the file.
#include <elf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "host/files.h"
#include "tests/board/symbols.h"

namespace board = brimlet::board;
using board_tests::program_path;
using brimlet::host::read_whole_file;
using namespace brimlet;

namespace {

using bytes = std::vector<uint8_t>;

// Copying with memcpy allows any offset, since a structure inside the byte vector need not be
// aligned for its type. Nothing checks the range: offset + sizeof(T) must lie within the file.
template <typename T> T get(const bytes& file, size_t offset) {
    T value;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}
// The type decides how many bytes are overwritten. The constant EM_ARM is an int, so a caller
// names uint16_t explicitly; otherwise the write would run on from e_machine into e_version.
template <typename T> void put(bytes& file, size_t offset, T value) {
    std::memcpy(file.data() + offset, &value, sizeof(T));
}

// Offset of the first program header of the given type.
size_t program_header(const bytes& file, uint32_t type) {
    const auto header = get<Elf32_Ehdr>(file, 0);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        // The step between entries is the size the file states, not sizeof(Elf32_Phdr).
        const size_t at = header.e_phoff + i * header.e_phentsize;
        if (get<Elf32_Phdr>(file, at).p_type == type)
            return at;
    }
    throw std::runtime_error("no such program header");
}

// The segment is loaded at kernel_load_address, while image_end, state_area and stack_top are
// counted from link_address, each using the segment's file size. The last check compares RAM with
// the file's own bytes from p_offset on.
TEST(elf_loading, segment_goes_to_its_address_and_layout_follows_its_length) {
    const bytes file = read_whole_file(program_path("mini_loader"), "test file");
    const auto segment = get<Elf32_Phdr>(file, program_header(file, PT_LOAD));
    board::board b;
    b.load_elf_file(program_path("mini_loader"));
    EXPECT_EQ(b.entry(), kernel_load_address);
    EXPECT_EQ(b.raw_image_size(), segment.p_filesz);
    EXPECT_EQ(b.image_end(), link_address + segment.p_filesz);
    EXPECT_EQ(b.state_area(), state_area_for(link_address + segment.p_filesz));
    EXPECT_EQ(b.stack_top(), stack_top_for(link_address + segment.p_filesz));
    EXPECT_EQ(b.read(kernel_load_address, segment.p_filesz),
              bytes(file.begin() + segment.p_offset, file.begin() + segment.p_offset + segment.p_filesz));
}

TEST(elf_loading, memory_beyond_the_file_size_is_zeroed) {
    bytes file = read_whole_file(program_path("halt"), "test file");
    const size_t at = program_header(file, PT_LOAD);
    auto segment = get<Elf32_Phdr>(file, at);
    segment.p_memsz = segment.p_filesz + 64;
    put(file, at, segment);
    board::board b;
    // The range is filled with 0xEE first, so the zeros found later can only come from the load
    // and not from RAM that was zero already.
    b.write(segment.p_paddr + segment.p_filesz, bytes(64, 0xEE));
    b.load_elf(file, "halt.elf");
    EXPECT_EQ(b.read(segment.p_paddr + segment.p_filesz, 64), bytes(64, 0));
    // The raw size stays p_filesz although p_memsz is now 64 bytes larger.
    EXPECT_EQ(b.raw_image_size(), segment.p_filesz);
}

// One row of the table: spoil damages a good halt file in place, and message is the text that the
// refusal has to contain.
struct bad_file {
    const char* name;
    std::function<void(bytes&)> spoil;
    const char* message; // part of what(), after "<name>: "
};

class bad_elf_test : public ::testing::TestWithParam<bad_file> {};

TEST_P(bad_elf_test, is_refused_with_a_one_line_message) {
    bytes file = read_whole_file(program_path("halt"), "test file");
    GetParam().spoil(file);
    board::board_config config;
    // The size is fixed because a row depends on it: 32 MiB from 0x80000000 end at 0x82000000, so
    // a segment at 0x81FFFFF0 starts 16 bytes before the end and runs past it.
    config.ram_size = 32u << 20;
    board::board b(config);
    // Kept to show that a refused file leaves these 256 bytes as they were, so a load may not copy
    // first and check afterwards.
    const bytes ram_before = b.read(kernel_load_address, 256);
    try {
        b.load_elf(file, "bad.elf");
        // FAIL returns from the test, so the RAM comparison at the end runs only after a refusal.
        // An exception of another type is not caught here and fails the test too.
        FAIL() << "accepted";
    } catch (const host::error& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("bad.elf: ", 0), 0u) << what;
        EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
    EXPECT_EQ(b.read(kernel_load_address, 256), ram_before);
}

// The header is found before it is changed, so a change may alter p_type itself. The parameter is
// a plain function pointer, which accepts only lambdas without captures.
void set_phdr_field(bytes& file, void (*change)(Elf32_Phdr&)) {
    const size_t at = program_header(file, PT_LOAD);
    auto segment = get<Elf32_Phdr>(file, at);
    change(segment);
    put(file, at, segment);
}

// Most rows change one field and leave the rest valid, so that the intended check is the one that
// refuses the file. Cutting to 20 bytes keeps the identification and e_machine, at offsets 18 and
// 19, but not the whole 52-byte header. Setting e_phoff to the file size puts the program headers
// exactly at the end.
INSTANTIATE_TEST_SUITE_P(
    table, bad_elf_test,
    ::testing::Values(
        bad_file{"empty", [](bytes& f) { f.clear(); }, "empty file"},
        bad_file{"not_elf", [](bytes& f) { f[0] = '#'; }, "not an ELF file"},
        bad_file{"elf64", [](bytes& f) { f[EI_CLASS] = ELFCLASS64; }, "ELF64"},
        bad_file{"big_endian", [](bytes& f) { f[EI_DATA] = ELFDATA2MSB; }, "big-endian"},
        bad_file{"wrong_machine", [](bytes& f) { put<uint16_t>(f, offsetof(Elf32_Ehdr, e_machine), EM_ARM); },
                 "not a MIPS"},
        bad_file{"no_pt_load",
                 [](bytes& f) { set_phdr_field(f, [](Elf32_Phdr& p) { p.p_type = PT_NOTE; }); },
                 "no PT_LOAD"},
        bad_file{"segment_beyond_ram",
                 [](bytes& f) { set_phdr_field(f, [](Elf32_Phdr& p) { p.p_paddr = 0x81FFFFF0; }); },
                 "outside the board's RAM"},
        bad_file{"segment_in_kseg2",
                 [](bytes& f) { set_phdr_field(f, [](Elf32_Phdr& p) { p.p_paddr = 0xC0001000; }); },
                 "outside the board's RAM"},
        bad_file{"truncated_segment",
                 [](bytes& f) {
                     const auto segment = get<Elf32_Phdr>(f, program_header(f, PT_LOAD));
                     // The segment still starts inside the file, but its second half is gone.
                     f.resize(segment.p_offset + segment.p_filesz / 2);
                 },
                 "truncated"},
        bad_file{"truncated_header", [](bytes& f) { f.resize(20); }, "truncated ELF header"},
        bad_file{"program_headers_beyond_end",
                 [](bytes& f) { put<uint32_t>(f, offsetof(Elf32_Ehdr, e_phoff), static_cast<uint32_t>(f.size())); },
                 "truncated"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(elf_loading, missing_file_names_the_file) {
    board::board b;
    try {
        b.load_elf_file("/nonexistent/image.elf");
        FAIL() << "accepted";
    } catch (const host::error& e) {
        // The full text is compared, since here the file name stands inside the message and not in
        // front of it as for a malformed file.
        EXPECT_EQ(std::string(e.what()),
                  "cannot open image file '/nonexistent/image.elf': No such file or directory");
    }
}

TEST(elf_loading, boot_without_an_image_is_refused) {
    board::board b;
    // The temporary array of four zero words lives until the whole expression ends, so the pointer
    // stays valid during the call.
    EXPECT_THROW(b.boot(std::array<uint32_t, 4>{}.data()), host::error);
}

} // namespace
