// Joining a program with an LZMA stream into a boot image: the program (the
// loader, or a stand-in built like it) linked at link_address with the
// stream as its last bytes, dumped as the raw image loader.bin, and wrapped
// as the ELF image file the boot monitor loads at kernel_load_address.
#ifndef BRIMLET_IMAGE_LINK_IMAGE_H
#define BRIMLET_IMAGE_LINK_IMAGE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/files.h"

namespace brimlet::image {

struct link_inputs {
    std::string program_object; // one relocatable object, startup included
    std::string program_script; // the loader's link script, preprocessed
    std::string wrap_script;    // image/wrap.ld
    std::string cross_compile = "mipsel-linux-gnu-";
    // Show each command of the cross tools on stderr before it runs.
    bool verbose = false;
};

struct linked_image {
    std::string linked;     // the program at link_address, with its symbols
    std::string raw_image;  // loader.bin
    std::string image_file;
    uint64_t raw_image_size = 0;
    uint64_t image_file_size = 0;
    // As the image file's headers record them.
    uint32_t load_address = 0;
    uint32_t entry = 0;
};

// The program linked with a one-byte stream: shows at once that the cross
// tools run and that the program links, and gives the program's part of
// every raw image, since its code and texts do not change with the stream.
uint64_t program_size_alone(const link_inputs& inputs, const host::work_directory& work);

// Links the program with `stream`, dumps the raw image and wraps it as
// `image_file`, checking what each step made.  Given the size from
// program_size_alone, a stream too large to relocate is refused before the
// link, with the sizes.  The intermediates stay in `work`: stream.lzma,
// stream.o, loader.elf, loader.bin and loader_bin.o.  Throws host::error.
linked_image link_image(const link_inputs& inputs, const host::work_directory& work,
                        const std::vector<uint8_t>& stream, const std::string& image_file,
                        std::optional<uint64_t> program_size = std::nullopt);

} // namespace brimlet::image

#endif
