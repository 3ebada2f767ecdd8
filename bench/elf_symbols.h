// Symbol values of a linked image (loader.elf and the like), so the bench
// names the addresses it measures by their labels.
#ifndef BRIMLET_BENCH_ELF_SYMBOLS_H
#define BRIMLET_BENCH_ELF_SYMBOLS_H

#include <cstdint>
#include <map>
#include <string>

namespace brimlet::bench {

class symbol_table {
public:
    // Reads .symtab of an ELF32 little-endian file; throws host::error.
    explicit symbol_table(const std::string& path);

    // Throws host::error naming the file when the symbol is missing.
    uint32_t at(const std::string& name) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::map<std::string, uint32_t> values_;
};

} // namespace brimlet::bench

#endif
