#include "tests/board/symbols.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/elf.h"

namespace board_tests {

std::string build_path(const std::string& name) {
    const char* build = std::getenv("BRIMLET_BUILD");
    return std::string(build ? build : "build") + "/" + name;
}

std::string program_path(const std::string& name) { return build_path("tests/board/" + name + ".elf"); }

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
