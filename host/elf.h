// ELF32 little-endian files, the only kind the board's tool chain writes:
// boot images, the linked loader, test programs.  The file is read from
// memory; each table is checked against the file's size before it is
// read, and a fault is a host::error "NAME: what is wrong", one line.
// Each table is read when it is asked for, so a reader that needs only the
// program headers (the board, as the boot monitor does) is not stopped by
// damaged section headers.
#ifndef BRIMLET_HOST_ELF_H
#define BRIMLET_HOST_ELF_H

#include <elf.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brimlet::host {

struct elf_segment {
    unsigned index = 0; // in the program header table
    Elf32_Phdr header;
};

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
    // Checks the identification and the file header: an ELF file, ELF32,
    // little-endian, the whole header there.  `name` starts each message.
    elf_file(std::vector<uint8_t> data, std::string name);
    // The file at `path` (read_whole_file, with `what` naming it there);
    // the messages about its contents start with the path.
    static elf_file read(const std::string& path, const std::string& what);

    const std::string& name() const { return name_; }
    const std::vector<uint8_t>& data() const { return data_; }
    const Elf32_Ehdr& header() const { return header_; }

    // Every program header, in file order.
    std::vector<Elf32_Phdr> program_headers() const;
    // The PT_LOAD segments, in file order, each checked to lie inside the
    // file and to hold no more bytes than its memory size.
    std::vector<elf_segment> loadable_segments() const;
    // The p_filesz bytes of one of loadable_segments().
    std::vector<uint8_t> segment_bytes(const elf_segment& segment) const;

    // Every section header with its name, in file order.
    std::vector<elf_section> sections() const;
    elf_section section(const std::string& name) const;
    std::vector<uint8_t> section_bytes(const std::string& name) const;

    // The entries of the symbol table (.symtab), the null symbol first.
    std::vector<elf_symbol> symbols() const;
    // Name -> value of the defined symbols; the first of a name counts.
    std::map<std::string, uint32_t> symbol_values() const;
    // The value of a defined symbol; "NAME: no symbol SYMBOL" if there is none.
    uint32_t symbol(const std::string& symbol_name) const;

private:
    [[noreturn]] void refuse(const std::string& why) const;
    template <typename T> T record_at(uint64_t offset) const;
    template <typename T>
    std::vector<T> read_table(uint64_t offset, unsigned count, unsigned entry_size,
                              const std::string& what) const;
    bool fits(uint64_t offset, uint64_t length) const;
    void check_contents(const elf_section& section) const;
    std::string string_at(const Elf32_Shdr& table, uint32_t offset, const char* what) const;

    std::vector<uint8_t> data_;
    std::string name_;
    Elf32_Ehdr header_;
};

} // namespace brimlet::host

#endif
