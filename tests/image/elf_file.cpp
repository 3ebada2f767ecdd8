/*
 * Parses a whole ELF32 file once, in the constructor, and answers later queries from the stored
 * tables. Program headers come first, then section headers, whose names need the complete header
 * list, and last the symbols, which need the named sections. Table entries and strings are copied
 * out through two helpers that throw when an entry or string lies outside its bounds. Lookups by
 * name are linear and throw when nothing matches.
 */
#include "tests/image/elf_file.h"

#include <cstring>
#include <stdexcept>

namespace image_test {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the structs are read as they lie in the file");

template <typename T>
T read_struct(const bytes& data, size_t offset) {
    // The subtraction comes second because it would wrap for an offset past the end. With 100
    // bytes and offset 90, 10 remain, too few for a 32-byte program header.
    if (offset > data.size() || data.size() - offset < sizeof(T))
        throw std::runtime_error("ELF table outside the file");
    T value;
    // Copied, not cast, because the offset need not be aligned for T.
    std::memcpy(&value, data.data() + offset, sizeof value);
    return value;
}

std::string string_at(const bytes& data, const Elf32_Shdr& table, uint32_t offset) {
    if (offset >= table.sh_size || table.sh_offset + table.sh_size > data.size())
        throw std::runtime_error("ELF string outside its table");
    const char* start = reinterpret_cast<const char*>(data.data() + table.sh_offset + offset);
    // A name without a terminating zero ends where the table ends.
    return std::string(start, strnlen(start, table.sh_size - offset));
}

} // namespace

elf_file::elf_file(bytes data) : data_(std::move(data)) {
    header_ = read_struct<Elf32_Ehdr>(data_, 0);
    if (std::memcmp(header_.e_ident, ELFMAG, SELFMAG) != 0 || header_.e_ident[EI_CLASS] != ELFCLASS32 ||
        header_.e_ident[EI_DATA] != ELFDATA2LSB)
        throw std::runtime_error("not an ELF32 little-endian file");
    for (unsigned i = 0; i < header_.e_phnum; ++i)
        segments_.push_back(read_struct<Elf32_Phdr>(data_, header_.e_phoff + i * sizeof(Elf32_Phdr)));
    std::vector<Elf32_Shdr> headers;
    for (unsigned i = 0; i < header_.e_shnum; ++i)
        headers.push_back(read_struct<Elf32_Shdr>(data_, header_.e_shoff + i * sizeof(Elf32_Shdr)));
    // Also refuses a file with no section headers at all, since index 0 is then already out of
    // range.
    if (header_.e_shstrndx >= headers.size())
        throw std::runtime_error("no section name table");
    for (const Elf32_Shdr& h : headers)
        sections_.push_back({string_at(data_, headers[header_.e_shstrndx], h.sh_name), h});
    for (const elf_section& s : sections_) {
        if (s.header.sh_type != SHT_SYMTAB)
            continue;
        const Elf32_Shdr& names = headers.at(s.header.sh_link);
        for (uint32_t at = 0; at < s.header.sh_size; at += sizeof(Elf32_Sym)) {
            Elf32_Sym sym = read_struct<Elf32_Sym>(data_, s.header.sh_offset + at);
            symbols_.push_back({string_at(data_, names, sym.st_name), sym});
        }
    }
}

// The reference points into this object and lives no longer than it; of several sections with one
// name, the first is returned.
const elf_section& elf_file::section(const std::string& name) const {
    for (const elf_section& s : sections_)
        if (s.name == name)
            return s;
    throw std::runtime_error("no section " + name);
}

bytes elf_file::section_bytes(const std::string& name) const {
    const Elf32_Shdr& h = section(name).header;
    if (h.sh_offset + h.sh_size > data_.size())
        throw std::runtime_error("section " + name + " outside the file");
    return bytes(data_.begin() + h.sh_offset, data_.begin() + h.sh_offset + h.sh_size);
}

uint32_t elf_file::symbol(const std::string& name) const {
    // Undefined entries are passed over, so a later definition of the same name is still found.
    for (const elf_symbol& s : symbols_)
        if (s.name == name && s.entry.st_shndx != SHN_UNDEF)
            return s.entry.st_value;
    throw std::runtime_error("no symbol " + name);
}

} // namespace image_test
