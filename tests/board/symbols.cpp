#include "tests/board/symbols.h"

#include <elf.h>

#include "tests/support/build_paths.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace board_tests {

std::string program_path(const std::string& name) { return test_support::built("tests/board/" + name + ".elf"); }

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

namespace {

template <typename T> T at(const std::vector<uint8_t>& file, uint64_t offset) {
    if (offset + sizeof(T) > file.size())
        throw std::runtime_error("symbol table beyond the end of the file");
    T value;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

} // namespace

std::map<std::string, uint32_t> read_symbols(const std::string& path) {
    const std::vector<uint8_t> file = read_file(path);
    const auto header = at<Elf32_Ehdr>(file, 0);
    std::map<std::string, uint32_t> symbols;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        const auto section = at<Elf32_Shdr>(file, header.e_shoff + uint64_t(i) * header.e_shentsize);
        if (section.sh_type != SHT_SYMTAB)
            continue;
        const auto strings = at<Elf32_Shdr>(file, header.e_shoff + uint64_t(section.sh_link) * header.e_shentsize);
        for (uint32_t offset = 0; offset + sizeof(Elf32_Sym) <= section.sh_size; offset += sizeof(Elf32_Sym)) {
            const auto symbol = at<Elf32_Sym>(file, section.sh_offset + offset);
            const uint64_t name_at = uint64_t(strings.sh_offset) + symbol.st_name;
            if (name_at >= file.size())
                continue;
            const char* name = reinterpret_cast<const char*>(file.data() + name_at);
            if (*name)
                symbols[std::string(name, strnlen(name, file.size() - name_at))] = symbol.st_value;
        }
    }
    if (symbols.empty())
        throw std::runtime_error(path + ": no symbols");
    return symbols;
}

} // namespace board_tests
