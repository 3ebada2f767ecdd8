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
#include "host/files.h"
#include "tests/board/symbols.h"

namespace {

using brimlet::host::elf_file;
using bytes = std::vector<uint8_t>;

// Reads the program afresh on each call, so a test may spoil its copy without touching another's.
bytes test_program() { return brimlet::host::read_whole_file(board_tests::program_path("halt"), "test file"); }

// Writes `value` over the field at `offset`.
template <typename T> void poke(bytes& file, size_t offset, T value) {
    // The width of T decides how many bytes change, so the callers name it where the value is
    // wider than the field: a 64-bit size_t poked at e_shoff would also overwrite e_flags behind
    // it. The offset is not checked here; offset plus the size of T must stay within the file.
    std::memcpy(file.data() + offset, &value, sizeof value);
}

// Where the intact file's section header of .symtab lies.
size_t symtab_header(const elf_file& intact) {
    const std::vector<brimlet::host::elf_section> sections = intact.sections();
    // The index in sections() serves as the index in the file's table, which holds only while that
    // list keeps each header in file order. With 40-byte entries, index 5 lies at e_shoff + 200.
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].name == ".symtab")
            return intact.header().e_shoff + i * intact.header().e_shentsize;
    // The spoilers run outside the test's try block, so this ends the test as an unexpected
    // exception and cannot pass for a refusal.
    throw std::runtime_error("no .symtab");
}

// A spoiler that changes the section header of .symtab.
std::function<void(bytes&, const elf_file&)> symtab_with(void (*change)(Elf32_Shdr&)) {
    return [change](bytes& file, const elf_file& intact) {
        // Starts from the intact header and writes it back whole, so the fields that `change`
        // leaves alone keep their values.
        Elf32_Shdr header = intact.section(".symtab").header;
        change(header);
        poke(file, symtab_header(intact), header);
    };
}

struct spoilt_file {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // Changes the file, given the intact one read.
    std::function<void(bytes&, const elf_file&)> spoil;
    const char* message;            // after "halt.elf: "
    // The default is a symbol the intact program has, so that the lookup can fail only through the
    // spoilt field.
    const char* symbol = "entry";   // looked up
};

class spoilt_elf_test : public ::testing::TestWithParam<spoilt_file> {};

TEST_P(spoilt_elf_test, symbol_lookup_is_refused_with_one_line) {
    const spoilt_file& c = GetParam();
    bytes file = test_program();
    // The reader of the intact file is a temporary that lives until this statement ends; a spoiler
    // may use it but must not keep a reference to it.
    c.spoil(file, elf_file(file, "halt.elf"));
    try {
        // Construction and lookup share the try block, so a case passes whichever of the two finds
        // the fault.
        elf_file(file, "halt.elf").symbol(c.symbol);
        FAIL() << "accepted";
    } catch (const brimlet::host::error& e) {
        EXPECT_EQ(std::string(e.what()), std::string("halt.elf: ") + c.message);
    }
}

using ehdr = Elf32_Ehdr;
using shdr = Elf32_Shdr;

INSTANTIATE_TEST_SUITE_P(
    table, spoilt_elf_test,
    ::testing::Values(
        spoilt_file{"intact_without_the_symbol", [](bytes&, const elf_file&) {}, "no symbol no_such_symbol",
                    "no_such_symbol"},
        spoilt_file{"section_headers_beyond_the_end",
                    [](bytes& f, const elf_file&) { poke<uint32_t>(f, offsetof(ehdr, e_shoff), f.size() - 8); },
                    "truncated: section headers run past the end of the file"},
        spoilt_file{"section_header_entries_too_small",
                    [](bytes& f, const elf_file&) { poke<uint16_t>(f, offsetof(ehdr, e_shentsize), 20); },
                    "section header entries too small"},
        spoilt_file{"section_name_table_missing",
                    [](bytes& f, const elf_file& e) { poke(f, offsetof(ehdr, e_shstrndx), e.header().e_shnum); },
                    "no section name table"},
        spoilt_file{"section_name_outside_its_table", symtab_with([](shdr& h) { h.sh_name = 0x10000; }),
                    "section name outside its string table"},
        spoilt_file{"no_symbol_table", symtab_with([](shdr& h) { h.sh_type = SHT_PROGBITS; }),
                    "no symbol table"},
        spoilt_file{"symbol_table_beyond_the_end", symtab_with([](shdr& h) { h.sh_offset += 0x100000; }),
                    "truncated: section .symtab runs past the end of the file"},
        spoilt_file{"symbol_table_with_other_entries", symtab_with([](shdr& h) { h.sh_entsize = 24; }),
                    "symbol table entries of 24 bytes, not 16"},
        spoilt_file{"symbol_table_without_strings", symtab_with([](shdr& h) { h.sh_link = 0; }),
                    "symbol table without its string table"},
        spoilt_file{"symbol_name_outside_its_table",
                    [](bytes& f, const elf_file& e) {
                        // Entry 0 is the null symbol that ELF reserves, so entry 1, 16 bytes into
                        // the table, is the first that can carry a name.
                        const size_t second_symbol = e.section(".symtab").header.sh_offset + sizeof(Elf32_Sym);
                        poke<uint32_t>(f, second_symbol + offsetof(Elf32_Sym, st_name), 0x10000);
                    },
                    "symbol name outside its string table"}),
    [](const auto& info) { return std::string(info.param.name); });

// The boot monitor reads no section header, and neither does a reader of
// the segments.
TEST(elf_file, damaged_section_headers_leave_the_segments_readable) {
    const bytes intact = test_program();
    bytes file = intact;
    // With e_shoff equal to the file's size, not one byte is left for a section header, yet
    // construction has to succeed.
    poke<uint32_t>(file, offsetof(Elf32_Ehdr, e_shoff), file.size());
    const elf_file damaged(file, "halt.elf");
    const elf_file reference(intact, "halt.elf");
    // An assertion that stops the test, because the next lines index element 0.
    ASSERT_EQ(damaged.loadable_segments().size(), 1u);
    EXPECT_EQ(damaged.segment_bytes(damaged.loadable_segments()[0]),
              reference.segment_bytes(reference.loadable_segments()[0]));
    // The damage comes to light only here, when the section headers are asked for.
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
