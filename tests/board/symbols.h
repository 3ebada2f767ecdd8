// The test programs' symbols and files, so tests name addresses by label.
#ifndef BRIMLET_TESTS_BOARD_SYMBOLS_H
#define BRIMLET_TESTS_BOARD_SYMBOLS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace board_tests {

// The build's tests/board/<name>.elf
std::string program_path(const std::string& name);

// Symbol name -> value of the defined symbols in a test program.
std::map<std::string, uint32_t> read_symbols(const std::string& path);

} // namespace board_tests

#endif
