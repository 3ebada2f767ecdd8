// A small ELF32 little-endian reader for checking what the tools made,
// independent of the tools' own code.
#ifndef BRIMLET_TESTS_IMAGE_ELF_FILE_H
#define BRIMLET_TESTS_IMAGE_ELF_FILE_H

#include <elf.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace image_test {

using test_support::bytes;

struct elf_section {
    std::string name;
    Elf32_Shdr header;
};

struct elf_symbol {
    std::string name;
    Elf32_Sym entry;
};

class elf_file {
public:
    // Throws std::runtime_error unless `data` is an ELF32 LE file whose
    // tables lie inside it.
    explicit elf_file(bytes data);

    const bytes& data() const { return data_; }
    const Elf32_Ehdr& header() const { return header_; }
    const std::vector<Elf32_Phdr>& segments() const { return segments_; }
    const std::vector<elf_section>& sections() const { return sections_; }
    const std::vector<elf_symbol>& symbols() const { return symbols_; }

    const elf_section& section(const std::string& name) const;
    bytes section_bytes(const std::string& name) const;
    // The value of a defined symbol; throws if it is missing.
    uint32_t symbol(const std::string& name) const;

private:
    bytes data_;
    Elf32_Ehdr header_;
    std::vector<Elf32_Phdr> segments_;
    std::vector<elf_section> sections_;
    std::vector<elf_symbol> symbols_;
};

} // namespace image_test

#endif
