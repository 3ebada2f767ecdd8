#include "tests/board/symbols.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/elf.h"
#include "tests/support/build_paths.h"

namespace board_tests {

std::string program_path(const std::string& name) { return test_support::built("tests/board/" + name + ".elf"); }

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::map<std::string, uint32_t> read_symbols(const std::string& path) {
    return brimlet::host::elf_file::read(path, "test program").symbol_values();
}

} // namespace board_tests
