// The ELF reader's section and symbol tables, on a test program spoilt in
// one field at a time: each fault is one line naming the file.  (Its
// header and program header checks are the board's, in tests/board.)
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/elf.h"
#include "host/error.h"
#include "tests/board/symbols.h"

namespace {

using brimlet::host::elf_file;
using bytes = std::vector<uint8_t>;

template <typename T> T get(const bytes& file, size_t offset) {
    T value;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}
template <typename T> void put(bytes& file, size_t offset, T value) {
    std::memcpy(file.data() + offset, &value, sizeof(T));
}

bytes test_program() { return board_tests::read_file(board_tests::program_path("halt")); }

// Offset of the section header of the first section of `type`.
size_t section_header(const bytes& file, uint32_t type) {
    const auto header = get<Elf32_Ehdr>(file, 0);
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        const size_t at = header.e_shoff + i * header.e_shentsize;
        if (get<Elf32_Shdr>(file, at).sh_type == type)
            return at;
    }
    throw std::runtime_error("no such section");
}

void change_symtab(bytes& file, void (*change)(Elf32_Shdr&)) {
    const size_t at = section_header(file, SHT_SYMTAB);
    auto table = get<Elf32_Shdr>(file, at);
    change(table);
    put(file, at, table);
}

struct spoilt_file {
    const char* name;
    std::function<void(bytes&)> spoil;
    const char* symbol; // looked up
    const char* message; // after "halt.elf: "
};

class spoilt_elf_test : public ::testing::TestWithParam<spoilt_file> {};

TEST_P(spoilt_elf_test, symbol_lookup_is_refused_with_one_line) {
    const spoilt_file& c = GetParam();
    bytes file = test_program();
    c.spoil(file);
    try {
        elf_file(file, "halt.elf").symbol(c.symbol);
        FAIL() << "accepted";
    } catch (const brimlet::host::error& e) {
        EXPECT_EQ(std::string(e.what()), std::string("halt.elf: ") + c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, spoilt_elf_test,
    ::testing::Values(
        spoilt_file{"intact_without_the_symbol", [](bytes&) {}, "no_such_symbol", "no symbol no_such_symbol"},
        spoilt_file{"section_headers_beyond_the_end",
                    [](bytes& f) { put<uint32_t>(f, offsetof(Elf32_Ehdr, e_shoff), uint32_t(f.size()) - 8); },
                    "entry", "truncated: section headers run past the end of the file"},
        spoilt_file{"section_header_entries_too_small",
                    [](bytes& f) { put<uint16_t>(f, offsetof(Elf32_Ehdr, e_shentsize), 20); }, "entry",
                    "section header entries too small"},
        spoilt_file{"section_name_table_missing",
                    [](bytes& f) {
                        const auto sections = get<uint16_t>(f, offsetof(Elf32_Ehdr, e_shnum));
                        put<uint16_t>(f, offsetof(Elf32_Ehdr, e_shstrndx), sections);
                    },
                    "entry", "no section name table"},
        spoilt_file{"section_name_outside_its_table",
                    [](bytes& f) {
                        const size_t symtab = section_header(f, SHT_SYMTAB);
                        put<uint32_t>(f, symtab + offsetof(Elf32_Shdr, sh_name), 0x10000);
                    },
                    "entry", "section name outside its string table"},
        spoilt_file{"no_symbol_table",
                    [](bytes& f) { change_symtab(f, [](Elf32_Shdr& s) { s.sh_type = SHT_PROGBITS; }); }, "entry",
                    "no symbol table"},
        spoilt_file{"symbol_table_beyond_the_end",
                    [](bytes& f) { change_symtab(f, [](Elf32_Shdr& s) { s.sh_offset += 0x100000; }); }, "entry",
                    "truncated: section .symtab runs past the end of the file"},
        spoilt_file{"symbol_table_with_other_entries",
                    [](bytes& f) { change_symtab(f, [](Elf32_Shdr& s) { s.sh_entsize = 24; }); }, "entry",
                    "symbol table entries of 24 bytes, not 16"},
        spoilt_file{"symbol_table_without_strings",
                    [](bytes& f) { change_symtab(f, [](Elf32_Shdr& s) { s.sh_link = 0; }); }, "entry",
                    "symbol table without its string table"},
        spoilt_file{"symbol_name_outside_its_table",
                    [](bytes& f) {
                        const auto symtab = get<Elf32_Shdr>(f, section_header(f, SHT_SYMTAB));
                        put<uint32_t>(f, symtab.sh_offset + sizeof(Elf32_Sym) + offsetof(Elf32_Sym, st_name),
                                      0x10000);
                    },
                    "entry", "symbol name outside its string table"}),
    [](const auto& info) { return std::string(info.param.name); });

// The boot monitor reads no section header, and neither does a reader of
// the segments.
TEST(elf_file, damaged_section_headers_leave_the_segments_readable) {
    const bytes intact = test_program();
    bytes file = intact;
    put<uint32_t>(file, offsetof(Elf32_Ehdr, e_shoff), uint32_t(file.size()));
    const elf_file damaged(file, "halt.elf");
    const elf_file reference(intact, "halt.elf");
    ASSERT_EQ(damaged.loadable_segments().size(), 1u);
    EXPECT_EQ(damaged.segment_bytes(damaged.loadable_segments()[0]),
              reference.segment_bytes(reference.loadable_segments()[0]));
    EXPECT_THROW(damaged.sections(), brimlet::host::error);
}

TEST(elf_file, symbols_are_the_defined_ones_by_name) {
    const elf_file program = elf_file::read(board_tests::program_path("halt"), "test program");
    const auto values = program.symbol_values();
    EXPECT_EQ(values.at("entry"), program.header().e_entry);
    EXPECT_EQ(program.symbol("entry"), program.header().e_entry);
    EXPECT_EQ(values.count(""), 0u);
}

} // namespace
