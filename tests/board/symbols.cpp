/*
 * Locates the board test programs by bare name and turns a program's ELF symbol table into a
 * lookup by label.
 */
#include "tests/board/symbols.h"

#include "host/elf.h"
#include "tests/support/build_paths.h"

namespace board_tests {

std::string program_path(const std::string& name) { return test_support::built("tests/board/" + name + ".elf"); }

std::map<std::string, uint32_t> read_symbols(const std::string& path) {
    return brimlet::host::elf_file::read(path, "test program").symbol_values();
}

} // namespace board_tests
