/*
 * Decodes ELF32 records from a file image held in memory. The constructor checks the
 * identification and copies the file header; the accessors then follow its offsets, and refuse
 * throws for what does not fit. The copying helpers do no checks of their own, so fits or
 * check_contents comes before them. No decoded table is kept: sections() and symbols() parse again
 * on each call, and section() and symbol() are built on them.
 */
#include "host/elf.h"

#include <cstring>

#include "host/error.h"
#include "host/files.h"

namespace brimlet::host {

// The records are copied as they lie in the file; memcpy keeps unaligned
// reads defined.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a little-endian host reads the records as they are");

elf_file::elf_file(std::vector<uint8_t> data, std::string name)
    : data_(std::move(data)), name_(std::move(name)) {
    if (data_.empty())
        refuse("empty file, not an ELF image");
    if (data_.size() < SELFMAG || std::memcmp(data_.data(), ELFMAG, SELFMAG) != 0)
        refuse("not an ELF file");
    if (data_.size() < EI_NIDENT)
        refuse("truncated ELF header");
    if (data_[EI_CLASS] != ELFCLASS32)
        refuse(data_[EI_CLASS] == ELFCLASS64 ? "ELF64 file, the board loads ELF32 only" : "not an ELF32 file");
    if (data_[EI_DATA] != ELFDATA2LSB)
        refuse(data_[EI_DATA] == ELFDATA2MSB ? "big-endian ELF, the board is little-endian"
                                             : "unknown ELF byte order");
    // The identification is just the first 16 bytes of the 52-byte header, so a 20-byte file gets
    // this far and is refused here.
    if (data_.size() < sizeof(Elf32_Ehdr))
        refuse("truncated ELF header");
    header_ = record_at<Elf32_Ehdr>(0);
}

elf_file elf_file::read(const std::string& path, const std::string& what) {
    return elf_file(read_whole_file(path, what), path);
}

void elf_file::refuse(const std::string& why) const { throw error(name_ + ": " + why); }

bool elf_file::fits(uint64_t offset, uint64_t length) const {
    // Subtracting avoids the overflow that offset + length could have. In 100 bytes, 20 from
    // offset 90 do not fit, as 10 are left; 0 from offset 100 do.
    return offset <= data_.size() && length <= data_.size() - offset;
}

// Callers check the bounds first.
template <typename T> T elf_file::record_at(uint64_t offset) const {
    T record;
    std::memcpy(&record, data_.data() + offset, sizeof record);
    return record;
}

// `count` records of `entry_size` bytes from `offset`; `what` names one.
template <typename T>
std::vector<T> elf_file::read_table(uint64_t offset, unsigned count, unsigned entry_size,
                                    const std::string& what) const {
    std::vector<T> records;
    if (count == 0)
        return records;
    // Larger entries are accepted: the file's entry_size is the stride, and the bytes beyond T are
    // skipped. From offset 52 with entries of 40 bytes, record 2 starts at 132.
    if (entry_size < sizeof(T))
        refuse(what + " entries too small");
    if (!fits(offset, uint64_t(count) * entry_size))
        refuse("truncated: " + what + "s run past the end of the file");
    for (unsigned i = 0; i < count; ++i)
        records.push_back(record_at<T>(offset + uint64_t(i) * entry_size));
    return records;
}

std::vector<Elf32_Phdr> elf_file::program_headers() const {
    return read_table<Elf32_Phdr>(header_.e_phoff, header_.e_phnum, header_.e_phentsize, "program header");
}

std::vector<elf_segment> elf_file::loadable_segments() const {
    const std::vector<Elf32_Phdr> headers = program_headers();
    std::vector<elf_segment> segments;
    for (unsigned i = 0; i < headers.size(); ++i) {
        const Elf32_Phdr& header = headers[i];
        if (header.p_type != PT_LOAD)
            continue;
        // A smaller file size is normal: the rest of the segment is memory without bytes in the
        // file.
        if (header.p_filesz > header.p_memsz)
            refuse("segment " + std::to_string(i) + " has a file size above its memory size");
        if (!fits(header.p_offset, header.p_filesz))
            refuse("truncated: segment " + std::to_string(i) + " runs past the end of the file");
        segments.push_back({i, header});
    }
    return segments;
}

// Copies without a check, so the segment has to come from loadable_segments() of this same file.
std::vector<uint8_t> elf_file::segment_bytes(const elf_segment& segment) const {
    const auto begin = data_.begin() + segment.header.p_offset;
    return std::vector<uint8_t>(begin, begin + segment.header.p_filesz);
}

void elf_file::check_contents(const elf_section& section) const {
    // An SHT_NOBITS section takes no space in the file, so its size is not held against the
    // file's.
    if (section.header.sh_type != SHT_NOBITS && !fits(section.header.sh_offset, section.header.sh_size))
        refuse("truncated: section " + section.name + " runs past the end of the file");
}

// A NUL-terminated string that starts inside `table`; one without its NUL
// ends with the table.
std::string elf_file::string_at(const Elf32_Shdr& table, uint32_t offset, const char* what) const {
    // The caller has checked the table itself against the file. In a table of 10 bytes, offset 7
    // leaves strnlen 3 bytes at most.
    if (offset >= table.sh_size)
        refuse(std::string(what) + " outside its string table");
    const char* start = reinterpret_cast<const char*>(data_.data() + table.sh_offset + offset);
    return std::string(start, strnlen(start, table.sh_size - offset));
}

std::vector<elf_section> elf_file::sections() const {
    std::vector<elf_section> sections;
    // Names come in a second pass, because the table that holds them is found through these same
    // headers.
    for (const Elf32_Shdr& header :
         read_table<Elf32_Shdr>(header_.e_shoff, header_.e_shnum, header_.e_shentsize, "section header"))
        sections.push_back({"", header});
    if (sections.empty())
        return sections;
    if (header_.e_shstrndx == SHN_UNDEF || header_.e_shstrndx >= sections.size())
        refuse("no section name table");
    const elf_section names = sections[header_.e_shstrndx];
    // This also rules out SHT_NOBITS, which check_contents would let through.
    if (names.header.sh_type != SHT_STRTAB)
        refuse("section name table is no string table");
    check_contents({"name table", names.header});
    for (elf_section& section : sections)
        section.name = string_at(names.header, section.header.sh_name, "section name");
    return sections;
}

elf_section elf_file::section(const std::string& name) const {
    for (const elf_section& section : sections())
        if (section.name == name)
            return section;
    refuse("no section " + name);
}

std::vector<uint8_t> elf_file::section_bytes(const std::string& name) const {
    const elf_section found = section(name);
    // Has to come before check_contents, which passes such a section without looking at its range.
    if (found.header.sh_type == SHT_NOBITS)
        refuse("section " + name + " has no bytes in the file");
    check_contents(found);
    const auto begin = data_.begin() + found.header.sh_offset;
    return std::vector<uint8_t>(begin, begin + found.header.sh_size);
}

std::vector<elf_symbol> elf_file::symbols() const {
    const std::vector<elf_section> all = sections();
    // Found by type, not by name; the first such table is the one read.
    for (const elf_section& table : all) {
        if (table.header.sh_type != SHT_SYMTAB)
            continue;
        // The loop below steps by sizeof(Elf32_Sym), so no other entry size will do.
        if (table.header.sh_entsize != sizeof(Elf32_Sym))
            refuse("symbol table entries of " + std::to_string(table.header.sh_entsize) + " bytes, not " +
                   std::to_string(sizeof(Elf32_Sym)));
        check_contents(table);
        if (table.header.sh_link == SHN_UNDEF || table.header.sh_link >= all.size() ||
            all[table.header.sh_link].header.sh_type != SHT_STRTAB)
            refuse("symbol table without its string table");
        const elf_section& names = all[table.header.sh_link];
        check_contents(names);
        std::vector<elf_symbol> symbols;
        // Whole entries only: a size of 40 gives those at 0 and 16, and the last 8 bytes are left
        // out. The 64-bit offset cannot wrap near a large 32-bit sh_size.
        for (uint64_t at = 0; at + sizeof(Elf32_Sym) <= table.header.sh_size; at += sizeof(Elf32_Sym)) {
            const auto entry = record_at<Elf32_Sym>(table.header.sh_offset + at);
            symbols.push_back({string_at(names.header, entry.st_name, "symbol name"), entry});
        }
        return symbols;
    }
    refuse("no symbol table");
}

// emplace leaves an existing key alone, which keeps the first of equal names, as symbol() does.
// One call here parses the tables once, where symbol() does so for each lookup.
std::map<std::string, uint32_t> elf_file::symbol_values() const {
    std::map<std::string, uint32_t> values;
    for (const elf_symbol& symbol : symbols())
        if (!symbol.name.empty() && symbol.entry.st_shndx != SHN_UNDEF)
            values.emplace(symbol.name, symbol.entry.st_value);
    return values;
}

uint32_t elf_file::symbol(const std::string& symbol_name) const {
    for (const elf_symbol& symbol : symbols())
        if (symbol.name == symbol_name && symbol.entry.st_shndx != SHN_UNDEF)
            return symbol.entry.st_value;
    refuse("no symbol " + symbol_name);
}

} // namespace brimlet::host
