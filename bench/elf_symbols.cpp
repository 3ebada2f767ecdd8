/*
 * Reads the linked image whole, walks its section headers to the first symbol table and copies the
 * value of each named symbol there into a map, which at() then searches. The constructor does the
 * file reading and parsing, so a later lookup needs only the map, and the path for its message.
 * Headers and symbols come out of the buffer through one bounds-checked reader, which throws
 * host::error for a record that would run past the end.
 */
#include "bench/elf_symbols.h"

#include <cstring>
#include <elf.h>
#include <vector>

#include "host/error.h"
#include "host/error.h"
#include "host/files.h"

namespace brimlet::bench {

namespace {

template <typename T>
T record_at(const std::vector<uint8_t>& file, uint64_t offset, const std::string& path) {
    // The offset is compared first, so the subtraction cannot wrap; offset + sizeof(T) could, for
    // a huge offset.
    if (offset > file.size() || file.size() - offset < sizeof(T))
        throw host::error(path + ": ELF table beyond the end of the file");
    T record;
    std::memcpy(&record, file.data() + offset, sizeof record);
    return record;
}

} // namespace

// Host and image are both little-endian, so records are copied as they are.
symbol_table::symbol_table(const std::string& path) : path_(path) {
    std::vector<uint8_t> file;
    try {
        file = host::read_whole_file(path, "linked image");
    } catch (const host::error& e) {
        throw host::error(e.what());
    }
    const auto header = record_at<Elf32_Ehdr>(file, 0, path);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB)
        throw host::error(path + ": not an ELF32 little-endian file");
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        const auto section =
            record_at<Elf32_Shdr>(file, header.e_shoff + uint64_t(i) * sizeof(Elf32_Shdr), path);
        if (section.sh_type != SHT_SYMTAB)
            continue;
        // For a symbol table, sh_link is the section index of the string table that holds its
        // names.
        const auto strings = record_at<Elf32_Shdr>(
            file, header.e_shoff + uint64_t(section.sh_link) * sizeof(Elf32_Shdr), path);
        for (uint64_t at = 0; at + sizeof(Elf32_Sym) <= section.sh_size; at += sizeof(Elf32_Sym)) {
            const auto symbol = record_at<Elf32_Sym>(file, section.sh_offset + at, path);
            if (symbol.st_name == 0 || symbol.st_name >= strings.sh_size)
                continue;
            const uint64_t name_at = strings.sh_offset + symbol.st_name;
            if (name_at >= file.size())
                throw host::error(path + ": symbol name beyond the end of the file");
            const char* name = reinterpret_cast<const char*>(file.data() + name_at);
            // Bounded by the bytes left, for a name with no terminator before the end of the file.
            const size_t length = strnlen(name, file.size() - name_at);
            // emplace() keeps the first value when a name occurs twice.
            values_.emplace(std::string(name, length), symbol.st_value);
        }
        return;
    }
    throw host::error(path + ": no symbol table");
}

uint32_t symbol_table::at(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end())
        throw host::error(path_ + ": no symbol " + name);
    return it->second;
}

} // namespace brimlet::bench
