// Reading a boot image file the way the boot monitor does: only the ELF
// header and the program headers matter, every PT_LOAD segment goes to its
// physical address, execution starts at e_entry.
#ifndef BRIMLET_BOARD_ELF_IMAGE_H
#define BRIMLET_BOARD_ELF_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace brimlet::board {

struct elf_segment {
    uint32_t virtual_address = 0;
    uint32_t physical_address = 0; // p_paddr as written in the file
    uint32_t memory_size = 0;      // bytes beyond the file's are zero
    std::vector<uint8_t> bytes;    // p_filesz bytes from p_offset
};

struct elf_image {
    uint32_t entry = 0;
    std::vector<elf_segment> segments; // PT_LOAD only, in file order
};

// Throws host::error naming `name` when the bytes are not an ELF32
// little-endian MIPS file with at least one loadable segment, or when a
// header or a segment lies beyond the end of the file.
elf_image parse_elf(const std::vector<uint8_t>& file, const std::string& name);

} // namespace brimlet::board

#endif
