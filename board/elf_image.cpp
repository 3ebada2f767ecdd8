#include "board/elf_image.h"

#include <elf.h>

#include <cstring>

#include "board/error.h"

namespace brimlet::board {

namespace {

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
    throw board_error(name + ": " + why);
}

// The file is little-endian by the time these run (checked first), and so
// is every host this builds for; memcpy keeps unaligned reads defined.
template <typename T> T read_at(const std::vector<uint8_t>& file, uint64_t offset) {
    T value;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

bool fits(const std::vector<uint8_t>& file, uint64_t offset, uint64_t length) {
    return offset <= file.size() && length <= file.size() - offset;
}

void check_identity(const std::vector<uint8_t>& file, const std::string& name) {
    if (file.empty())
        refuse(name, "empty file, not an ELF image");
    if (file.size() < SELFMAG || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
        refuse(name, "not an ELF file");
    if (file.size() < EI_NIDENT)
        refuse(name, "truncated ELF header");
    if (file[EI_CLASS] != ELFCLASS32)
        refuse(name, file[EI_CLASS] == ELFCLASS64 ? "ELF64 file, the board loads ELF32 only"
                                                  : "not an ELF32 file");
    if (file[EI_DATA] != ELFDATA2LSB)
        refuse(name, file[EI_DATA] == ELFDATA2MSB ? "big-endian ELF, the board is little-endian"
                                                  : "unknown ELF byte order");
    if (file.size() < sizeof(Elf32_Ehdr))
        refuse(name, "truncated ELF header");
}

} // namespace

elf_image parse_elf(const std::vector<uint8_t>& file, const std::string& name) {
    check_identity(file, name);
    const auto header = read_at<Elf32_Ehdr>(file, 0);
    if (header.e_machine != EM_MIPS)
        refuse(name, "not a MIPS ELF file (machine " + std::to_string(header.e_machine) + ")");
    if (header.e_phnum == 0)
        refuse(name, "no program headers, nothing to load");
    if (header.e_phentsize < sizeof(Elf32_Phdr))
        refuse(name, "program header entries too small");
    if (!fits(file, header.e_phoff, uint64_t(header.e_phnum) * header.e_phentsize))
        refuse(name, "truncated: program headers run past the end of the file");

    elf_image image;
    image.entry = header.e_entry;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        const auto ph = read_at<Elf32_Phdr>(file, header.e_phoff + uint64_t(i) * header.e_phentsize);
        if (ph.p_type != PT_LOAD)
            continue;
        if (ph.p_filesz > ph.p_memsz)
            refuse(name, "segment " + std::to_string(i) + " has a file size above its memory size");
        if (!fits(file, ph.p_offset, ph.p_filesz))
            refuse(name, "truncated: segment " + std::to_string(i) + " runs past the end of the file");
        elf_segment segment;
        segment.virtual_address = ph.p_vaddr;
        segment.physical_address = ph.p_paddr;
        segment.memory_size = ph.p_memsz;
        segment.bytes.assign(file.begin() + ph.p_offset, file.begin() + ph.p_offset + ph.p_filesz);
        image.segments.push_back(std::move(segment));
    }
    if (image.segments.empty())
        refuse(name, "no PT_LOAD segment, nothing to load");
    return image;
}

} // namespace brimlet::board
