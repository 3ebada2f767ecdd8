/*
 * Turns the bytes of an ELF file into an elf_image, taking the entry point and each loadable
 * segment's addresses, memory size and file bytes, or throws host::error with the file's name in
 * front.
 */
#include "board/elf_image.h"

#include "host/elf.h"
#include "host/error.h"

namespace brimlet::board {

elf_image parse_elf(const std::vector<uint8_t>& file, const std::string& name) {
    const host::elf_file elf(file, name);
    const Elf32_Ehdr& header = elf.header();
    if (header.e_machine != EM_MIPS)
        throw host::error(name + ": not a MIPS ELF file (machine " + std::to_string(header.e_machine) + ")");
    if (header.e_phnum == 0)
        throw host::error(name + ": no program headers, nothing to load");
    elf_image image;
    image.entry = header.e_entry;
    for (const host::elf_segment& loadable : elf.loadable_segments()) {
        elf_segment segment;
        segment.virtual_address = loadable.header.p_vaddr;
        segment.physical_address = loadable.header.p_paddr;
        segment.memory_size = loadable.header.p_memsz;
        segment.bytes = elf.segment_bytes(loadable);
        image.segments.push_back(std::move(segment));
    }
    // A file can have program headers of which none is loadable, so the e_phnum check above does
    // not cover this case.
    if (image.segments.empty())
        throw host::error(name + ": no PT_LOAD segment, nothing to load");
    return image;
}

} // namespace brimlet::board
