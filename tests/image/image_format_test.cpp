// The image file byte by byte, and the raw image inside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <sstream>

#include "boot/layout.h"
#include "host/elf.h"
#include "tests/support/harness.h"

namespace image_test {

using namespace test_support;

namespace {

using brimlet::host::elf_file;
using brimlet::host::elf_symbol;

// One field of the image file outside the raw image, where it lies and the
// bytes it must hold for a raw image of length L.
struct field {
    std::string name;
    size_t offset;
    bytes value;
    bool follows_from_length; // changes when only L changes
};

// Builds the expected file from front to back. Each adder places its field at the running offset
// and moves on by the field's size, so the order of the calls is the layout of the file, and a
// dropped or misplaced call shifts everything behind it.
class field_table {
public:
    explicit field_table(uint32_t raw_length) : length(raw_length) {}

    const uint32_t length;
    std::vector<field> fields;
    // File offset of the next field. Once the table is complete it is also the expected size of
    // the file.
    size_t at = 0;

    void u8(const std::string& name, uint8_t v, bool from_length = false) { put(name, {v}, from_length); }
    void u16(const std::string& name, uint16_t v, bool from_length = false) {
        put(name, {uint8_t(v), uint8_t(v >> 8)}, from_length);
    }
    void u32(const std::string& name, uint32_t v, bool from_length = false) {
        // Least significant byte first, so 0x1000 becomes 00 10 00 00.
        put(name, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}, from_length);
    }
    void text(const std::string& name, const std::string& s) { put(name, bytes(s.begin(), s.end()), false); }
    void zeros(const std::string& name, size_t count, bool from_length = false) {
        // A count of 0 still adds a field, with no bytes. Tables for different L therefore have
        // the same fields in the same order and can be compared index by index.
        put(name, bytes(count, 0), from_length);
    }
    // Leaves a gap without a field, because the raw image is compared with loader.bin instead of
    // with values written here.
    void skip_raw_image() { at += length; }
    // The reference points into the vector, so it holds only while the table lives and no field is
    // added. An unknown name throws, so a misspelt one cannot pass unnoticed.
    const field& find(const std::string& name) const {
        for (const field& f : fields)
            if (f.name == name)
                return f;
        throw std::runtime_error("no field " + name);
    }

private:
    void put(const std::string& name, bytes value, bool from_length) {
        // Taken before the move, since the size of a moved-from value cannot be relied on.
        size_t size = value.size();
        fields.push_back({name, at, std::move(value), from_length});
        at += size;
    }
};

constexpr uint32_t raw_offset = 0x1000;
constexpr uint32_t load = brimlet::kernel_load_address;

// Symbols refer to their names by byte offset into this array: startup at 1, then 9, 33 and 58.
// With the NUL the compiler adds at the end it is 81 bytes, the size given in the .strtab section
// row. A changed name moves the offsets behind it and the sizes.
const char strtab[] = "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end";
// Used the same way by the section rows: .symtab at 1, .strtab at 9, .shstrtab at 17, .text at 27,
// 33 bytes in all with the last NUL.
const char shstrtab[] = "\0.symtab\0.strtab\0.shstrtab\0.text";

// The image file's tables, written out from their definition for length L.
field_table expected_fields(uint32_t L) {
    // Where the symbol table starts, the first multiple of 4 at or behind the end of the raw
    // image. For L = 3001 the raw image ends at 7097, S is 7100 and three zero bytes lie between.
    const uint32_t S = brimlet::round_up(raw_offset + L, 4);
    field_table t(L);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // escape.
    t.text("EI_MAG", "\x7f" "ELF");
    t.u8("EI_CLASS", 1);
    t.u8("EI_DATA", 1);
    t.u8("EI_VERSION", 1);
    t.u8("EI_OSABI", 0);
    t.u8("EI_ABIVERSION", 0);
    t.zeros("EI_PAD", 7);
    t.u16("e_type", 2);
    t.u16("e_machine", 8);
    t.u32("e_version", 1);
    t.u32("e_entry", load);
    t.u32("e_phoff", 52);
    // The section headers follow 96 bytes of symbols, 81 and 33 bytes of names and 2 zeros, which
    // makes 212.
    t.u32("e_shoff", S + 212, true);
    t.u32("e_flags", 0);
    t.u16("e_ehsize", 52);
    t.u16("e_phentsize", 32);
    t.u16("e_phnum", 1);
    t.u16("e_shentsize", 40);
    t.u16("e_shnum", 5);
    // Index of the .shstrtab row in the section table below; reordering those rows changes it.
    t.u16("e_shstrndx", 4);

    t.u32("p_type", 1);
    t.u32("p_offset", raw_offset);
    t.u32("p_vaddr", load);
    t.u32("p_paddr", load);
    t.u32("p_filesz", L, true);
    t.u32("p_memsz", L, true);
    t.u32("p_flags", 5);
    // ELF wants p_offset and p_vaddr to be equal modulo this alignment. Here 0x1000 and 0x80001000
    // both leave 0.
    t.u32("p_align", 0x1000);
    // The ELF header takes 52 bytes and the one program header 32, so the fill runs from 84 up to
    // the raw image.
    t.zeros("zeros behind the program header", raw_offset - 84);

    t.skip_raw_image();
    t.zeros("zeros behind the raw image", S - raw_offset - L, true);

    struct symbol_row {
        uint32_t name, value, size;
        uint8_t info, other;
        uint16_t shndx;
        bool value_from_length;
    };
    // Only the size and end symbols depend on L. The size symbol carries L as its value, not in
    // st_size, and is absolute, while the other named symbols are addresses in section 1, .text.
    const symbol_row symbols[] = {
        {0, 0, 0, 0x00, 0, 0, false},
        {0, load, 0, 0x03, 0, 1, false},
        {1, load, 0, 0x10, 0, 1, false},           // startup
        {9, L, 0, 0x10, 0, 0xFFF1, true},          // _binary_loader_bin_size
        {33, load, 0, 0x10, 0, 1, false},          // _binary_loader_bin_start
        {58, load + L, 0, 0x10, 0, 1, true},       // _binary_loader_bin_end
    };
    for (size_t i = 0; i < 6; ++i) {
        const symbol_row& s = symbols[i];
        std::string row = "symbol " + std::to_string(i) + " ";
        t.u32(row + "st_name", s.name);
        t.u32(row + "st_value", s.value, s.value_from_length);
        t.u32(row + "st_size", s.size);
        t.u8(row + "st_info", s.info);
        t.u8(row + "st_other", s.other);
        t.u16(row + "st_shndx", s.shndx);
    }
    // The explicit size is needed because the array starts with a NUL: built from the pointer
    // alone, the string would be empty.
    t.text(".strtab", std::string(strtab, sizeof strtab));
    t.text(".shstrtab", std::string(shstrtab, sizeof shstrtab));
    // The tables end at S + 210, and two zeros bring the section headers to a multiple of 4.
    t.zeros("zeros behind .shstrtab", 2);

    struct section_row {
        uint32_t name, type, flags, addr, offset, size, link, info, addralign, entsize;
        bool offset_from_length, size_from_length;
    };
    // The link of 3 in the .symtab row is the index of .strtab, and its info of 2 is the index of
    // the first global symbol, behind the two local ones. The offset of .text is fixed and only
    // its size follows L; for the other three it is the reverse.
    const section_row sections[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, false},
        {27, 1, 6, load, raw_offset, L, 0, 0, 1, 0, false, true},  // .text
        {1, 2, 0, 0, S, 96, 3, 2, 4, 16, true, false},             // .symtab
        {9, 3, 0, 0, S + 96, 81, 0, 0, 1, 0, true, false},          // .strtab
        {17, 3, 0, 0, S + 177, 33, 0, 0, 1, 0, true, false},        // .shstrtab
    };
    for (size_t i = 0; i < 5; ++i) {
        const section_row& s = sections[i];
        std::string row = "section " + std::to_string(i) + " ";
        t.u32(row + "sh_name", s.name);
        t.u32(row + "sh_type", s.type);
        t.u32(row + "sh_flags", s.flags);
        t.u32(row + "sh_addr", s.addr);
        t.u32(row + "sh_offset", s.offset, s.offset_from_length);
        t.u32(row + "sh_size", s.size, s.size_from_length);
        t.u32(row + "sh_link", s.link);
        t.u32(row + "sh_info", s.info);
        t.u32(row + "sh_addralign", s.addralign);
        t.u32(row + "sh_entsize", s.entsize);
    }
    // 212 bytes up to the section headers plus 5 headers of 40 bytes. This catches a slip in the
    // table before an image is blamed for it.
    EXPECT_EQ(t.at, S + 412) << "the table itself must end where the file ends";
    return t;
}

bytes bytes_at(const bytes& file, size_t offset, size_t size) {
    // The offset is tested first so that the unsigned subtraction cannot wrap. A range that does
    // not fit gives no bytes, which then fails to match any non-empty expected value.
    if (offset > file.size() || file.size() - offset < size)
        return {};
    return bytes(file.begin() + offset, file.begin() + offset + size);
}

// Two digits and a space for each byte, so a failed comparison prints readable text. The cast to
// int matters: a uint8_t would be written as a character.
std::string hex(const bytes& b) {
    std::ostringstream s;
    for (uint8_t x : b)
        s << std::hex << (x < 16 ? "0" : "") << int(x) << ' ';
    return s.str();
}

// Measured on the kept loader.bin and not taken from the image, so the expected table does not
// rest on the headers it is used to check. The file is read on each call, so the kept directory
// must still exist.
uint32_t raw_length(const built_image& b) {
    return static_cast<uint32_t>(read_file(b.keep_dir + "/loader.bin").size());
}

// Every byte of the file outside the raw image, and the raw image itself.
void expect_image_fields(const built_image& b) {
    const uint32_t L = raw_length(b);
    const bytes& file = b.image;
    field_table table = expected_fields(L);
    // Checked before the fields, so that surplus bytes at the end are caught and each range read
    // below lies inside the file.
    ASSERT_EQ(file.size(), table.at);
    for (const field& f : table.fields)
        EXPECT_EQ(hex(bytes_at(file, f.offset, f.value.size())), hex(f.value))
            << f.name << " at file offset " << f.offset;
    EXPECT_EQ(bytes_at(file, raw_offset, L), read_file(b.keep_dir + "/loader.bin"))
        << "the segment's bytes are loader.bin";
}

std::vector<std::string> tokens_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;)
        tokens.push_back(t);
    return tokens;
}

std::string trimmed(const std::string& s) {
    size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

// readelf is a reader these tables were never tuned for: anything in the
// file beyond the five sections, one segment and six symbols shows up in
// its report as another heading or another row.
void expect_readelf_finds_nothing_more(const std::string& image_path) {
    run_result r = run({cross_prefix() + "readelf", "-a", "-W", image_path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Any message on stderr fails the check, even when the exit code is 0.
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::vector<std::string> headings, rows;
    std::string block;
    for (std::string line; std::getline(lines, line);) {
        // An empty line does not end a block; rows belong to the last heading until another one
        // appears.
        if (line.empty())
            continue;
        // Headings start in column 0 or 1; their rows are indented further.
        if (line[0] != ' ' || (line.size() > 1 && line[1] != ' ')) {
            block = trimmed(line);
            headings.push_back(block);
            continue;
        }
        std::vector<std::string> t = tokens_of(line);
        // Section names are cut out by column, since section 0 has none and its first token would
        // be its type. A symbol line has eight tokens with a name and seven without. Rows under
        // other headings, such as the ELF header, are not collected.
        if (block == "Section Headers:" && line.find('[') != std::string::npos &&
            line.find("[Nr]") == std::string::npos)
            rows.push_back("section " + trimmed(line.substr(line.find(']') + 2, 17)));
        else if (block == "Program Headers:" && t[0] != "Type")
            rows.push_back("segment " + t[0]);
        else if (block == "Section to Segment mapping:" && t[0] != "Segment")
            rows.push_back("mapping " + t[0] + " " + (t.size() > 1 ? t[1] : "") +
                           (t.size() > 2 ? " ..." : ""));
        else if (block.rfind("Symbol table", 0) == 0 && t[0] != "Num:")
            rows.push_back("symbol " + (t.size() == 8 ? t[7] : ""));
    }
    // Compared word for word and in order, so the sentences saying that something is absent count
    // as checks too. They are readelf's own wording, and a readelf that phrases them differently
    // fails here.
    const std::vector<std::string> expected_headings = {
        "ELF Header:",
        "Section Headers:",
        "Key to Flags:",
        "There are no section groups in this file.",
        "Program Headers:",
        "Section to Segment mapping:",
        "There is no dynamic section in this file.",
        "There are no relocations in this file.",
        "The decoding of unwind sections for machine type MIPS R3000 is not currently supported.",
        "Symbol table '.symtab' contains 6 entries:",
        "No version information found in this file.",
    };
    EXPECT_EQ(headings, expected_headings) << r.out;
    // Symbol 1 has no name of its own in the table, but readelf shows the name of its section,
    // hence the .text row among the symbols.
    const std::vector<std::string> expected_rows = {
        "section ", "section .text", "section .symtab", "section .strtab", "section .shstrtab",
        "segment LOAD", "mapping 00 .text",
        "symbol ", "symbol .text", "symbol startup", "symbol _binary_loader_bin_size",
        "symbol _binary_loader_bin_start", "symbol _binary_loader_bin_end",
    };
    EXPECT_EQ(rows, expected_rows) << r.out;
}

// loader.bin is code, the aligned texts block and the stream, back to back,
// where the loader's link put them.
void expect_code_texts_stream(const built_image& b) {
    const std::string keep = b.keep_dir;
    const elf_file loader = elf_file::read(keep + "/loader.elf", "loader.elf");
    const bytes raw = read_file(keep + "/loader.bin");
    const bytes stream = read_file(keep + "/stream.lzma");
    const uint32_t link = brimlet::link_address;
    // The loader's symbols are addresses, and loader.bin starts at the link address, so the
    // difference is an offset into loader.bin.
    const uint32_t code_end = loader.symbol("code_end") - link;
    const uint32_t texts_start = loader.symbol("texts_start") - link;
    const uint32_t texts_end = loader.symbol("texts_end") - link;
    const uint32_t stream_start = loader.symbol("stream_start") - link;

    EXPECT_EQ(loader.symbol("startup"), link);
    EXPECT_EQ(loader.symbol("image_end") - link, raw.size());
    EXPECT_EQ(texts_start, code_end);
    EXPECT_EQ(stream_start, texts_end);
    // With the equalities above this means code and texts are each a multiple of 4 long, so L
    // modulo 4 is decided by the stream's length alone.
    EXPECT_EQ(texts_start % 4, 0u);
    EXPECT_EQ(stream_start % 4, 0u);
    EXPECT_EQ(bytes_at(raw, 0, code_end), loader.section_bytes(".text"));
    EXPECT_EQ(bytes_at(raw, texts_start, texts_end - texts_start), loader.section_bytes(".rodata"));
    EXPECT_EQ(bytes_at(raw, stream_start, raw.size() - stream_start), stream);
    EXPECT_EQ(bytes_at(b.image, raw_offset, raw.size()), raw);
}

// Images whose raw lengths cover every remainder modulo 4, built once: the
// kernels are random (incompressible), so their stream lengths, and with
// them L, step with the kernel's length.
class image_file : public ::testing::Test {
protected:
    // Owns the directory together with the build, because length() and the tests go on reading
    // kept files from it. The unique_ptr lets a sample move into the map while the temp_dir itself
    // stays put.
    struct sample {
        std::unique_ptr<temp_dir> dir;
        built_image built;
        uint32_t length() const { return raw_length(built); }
    };
    // Shared by all tests of the suite, which only read it.
    static std::map<uint32_t, sample>* by_remainder;

    static void SetUpTestSuite() {
        by_remainder = new std::map<uint32_t, sample>;
        for (uint32_t size = 3000; by_remainder->size() < 4 && size < 3032; ++size) {
            auto dir = std::make_unique<temp_dir>();
            built_image built = build_image(*dir, random_bytes(size, size));
            ASSERT_EQ(built.result.exit_code, 0) << built.result.err;
            sample s{std::move(dir), std::move(built)};
            // The first image for a remainder stays; a later one with the same remainder is
            // dropped along with its directory.
            by_remainder->emplace(s.length() % 4, std::move(s));
        }
        ASSERT_EQ(by_remainder->size(), 4u) << "kernel sizes 3000..3031 did not give every L mod 4";
    }
    static void TearDownTestSuite() {
        delete by_remainder;
        // A repeated run in the same process goes through the set-up again and gets a fresh map.
        by_remainder = nullptr;
    }
};
std::map<uint32_t, image_file::sample>* image_file::by_remainder = nullptr;

TEST_F(image_file, every_field_outside_the_raw_image_is_as_defined_for_each_padding) {
    for (const auto& [remainder, s] : *by_remainder) {
        SCOPED_TRACE("L = " + std::to_string(s.length()) + ", L mod 4 = " + std::to_string(remainder));
        expect_image_fields(s.built);
        // 3, 2 or 1 zero bytes behind a raw image 1, 2 or 3 above a multiple of 4.
        EXPECT_EQ(expected_fields(s.length()).find("zeros behind the raw image").value.size(),
                  (4 - remainder) % 4);
    }
}

TEST_F(image_file, two_images_differ_only_in_the_fields_that_follow_from_L) {
    const sample& a = by_remainder->at(0);
    const sample& b = by_remainder->at(3);
    field_table fa = expected_fields(a.length()), fb = expected_fields(b.length());
    ASSERT_NE(a.length(), b.length());
    ASSERT_EQ(fa.fields.size(), fb.fields.size());
    for (size_t i = 0; i < fa.fields.size(); ++i) {
        const field& x = fa.fields[i];
        const field& y = fb.fields[i];
        bytes in_a = bytes_at(a.built.image, x.offset, x.value.size());
        bytes in_b = bytes_at(b.built.image, y.offset, y.value.size());
        // Checks the table's flags in both directions. The padding behind the raw image counts as
        // changed as well: it is empty for remainder 0 and one byte for remainder 3.
        if (x.follows_from_length)
            EXPECT_TRUE(in_a != in_b || in_a.empty()) << x.name << " should change with L";
        else
            EXPECT_EQ(hex(in_a), hex(in_b)) << x.name << " should not change with L";
    }
}

TEST_F(image_file, symbols_and_headers_agree_on_the_raw_length) {
    for (const auto& [remainder, s] : *by_remainder) {
        const uint32_t L = s.length();
        // Reads the image through its own headers, which checks that they lead to the right places
        // and not just that their bytes match the table.
        const elf_file elf(s.built.image, s.built.image_path);
        uint32_t start = elf.symbol("_binary_loader_bin_start");
        uint32_t end = elf.symbol("_binary_loader_bin_end");
        EXPECT_EQ(start, elf.symbol("startup"));
        EXPECT_EQ(start, elf.header().e_entry);
        EXPECT_EQ(end - start, L);
        EXPECT_EQ(elf.symbol("_binary_loader_bin_size"), L);
        const std::vector<Elf32_Phdr> segments = elf.program_headers();
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].p_filesz, L);
        EXPECT_EQ(segments[0].p_memsz, L);
        EXPECT_EQ(elf.section(".text").header.sh_size, L);
    }
}

TEST_F(image_file, readelf_finds_nothing_beyond_the_tables) {
    expect_readelf_finds_nothing_more(by_remainder->at(1).built.image_path);
}

TEST_F(image_file, summary_reports_the_measured_sizes_and_addresses) {
    const sample& s = by_remainder->at(2);
    const size_t K = s.built.kernel.size();
    // Here S is the length of the stream, not the table offset of expected_fields, and L - S is
    // what the loader's code and texts take.
    const size_t S = read_file(s.built.keep_dir + "/stream.lzma").size();
    const size_t L = s.length();
    char ratio[16];
    // Random kernels do not shrink, so the ratio can pass 100: a stream of 3040 bytes for a kernel
    // of 3002 gives 101.3.
    std::snprintf(ratio, sizeof ratio, "%.1f", 100.0 * double(S) / double(K));
    const std::string expected =
        "Image:        " + s.built.image_path + "\n"
        "Kernel:       " + std::to_string(K) + " bytes (" + s.built.kernel_path + ")\n"
        "LZMA stream:  " + std::to_string(S) + " bytes, " + ratio +
        "% of the kernel (properties 0x6D, dictionary 2048 KiB)\n"
        "Raw image:    " + std::to_string(L) + " bytes (loader " + std::to_string(L - S) +
        ", stream " + std::to_string(S) + ")\n"
        "Load address: 0x80001000\n"
        "Entry point:  0x80001000\n"
        "Image file:   " + std::to_string(s.built.image.size()) + " bytes\n";
    EXPECT_EQ(s.built.result.out, expected);
}

TEST_F(image_file, raw_image_is_code_then_texts_then_stream_as_the_loader_link_says) {
    for (const auto& [remainder, s] : *by_remainder) {
        SCOPED_TRACE("L mod 4 = " + std::to_string(remainder));
        expect_code_texts_stream(s.built);

        // Each text starts on a 4-byte boundary and zeros fill up to the next.
        const elf_file loader = elf_file::read(s.built.keep_dir + "/loader.elf", "loader.elf");
        const bytes raw = read_file(s.built.keep_dir + "/loader.bin");
        const uint32_t link = brimlet::link_address;
        // Keyed by offset, so the loop below meets the texts in the order they lie in memory,
        // whatever the order of the symbol table. Two texts at one offset would collapse into one
        // entry and fail the count.
        std::map<uint32_t, elf_symbol> texts;
        for (const elf_symbol& sym : loader.symbols())
            if (sym.name.rfind("stub_text_", 0) == 0)
                texts.emplace(sym.entry.st_value - link, sym);
        ASSERT_EQ(texts.size(), 5u);
        // End of the previous text, from which the fill is measured. If the stub's texts lie in
        // declared order, the first takes 1 byte and is followed by 3 zeros, and the fifth starts
        // at 16, takes 13 and ends at 29, leaving 3 zeros up to 32.
        uint32_t next = loader.symbol("texts_start") - link;
        for (const auto& [offset, sym] : texts) {
            EXPECT_EQ(offset % 4, 0u) << sym.name;
            EXPECT_EQ(bytes_at(raw, next, offset - next), bytes(offset - next, 0)) << "fill before " << sym.name;
            EXPECT_EQ(raw.at(offset + sym.entry.st_size - 1), 0) << sym.name << " ends with its NUL";
            next = offset + sym.entry.st_size;
        }
        const uint32_t texts_end = loader.symbol("texts_end") - link;
        EXPECT_EQ(bytes_at(raw, next, texts_end - next), bytes(texts_end - next, 0)) << "fill at the end";
    }
}

// The same checks on the loader itself, as `make image` links it.
TEST(real_loader_image, has_the_same_tables_and_layout) {
    temp_dir dir;
    // Passes the real loader's object in place of the default one. The texts' names and count are
    // not checked here, since those belong to the stub.
    built_image built = build_image(dir, random_bytes(5000, 5), {}, loader_object());
    ASSERT_EQ(built.result.exit_code, 0) << built.result.err;
    expect_image_fields(built);
    expect_code_texts_stream(built);
    expect_readelf_finds_nothing_more(built.image_path);
}

} // namespace
} // namespace image_test
