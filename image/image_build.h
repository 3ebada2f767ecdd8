// The image build: compress the kernel (or take a ready stream), link the
// loader with the stream, dump loader.bin, wrap it as the ELF image file.
#ifndef BRIMLET_IMAGE_IMAGE_BUILD_H
#define BRIMLET_IMAGE_IMAGE_BUILD_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "image/lzma_encoder.h"

namespace brimlet::image {

struct image_request {
    std::string kernel;
    // A ready LZMA stream, taken as it is instead of compressing a kernel.
    std::string stream;
    std::string output;
    std::string loader_object;  // the partial link of the loader
    std::string loader_script;  // the loader's link script, preprocessed
    std::string wrap_script;    // image/wrap.ld
    std::string cross_compile = "mipsel-linux-gnu-";
    // Empty: intermediates go to a temporary directory that is removed.
    std::string keep_directory;
    uint8_t properties = image_properties;
    // Show each command of the cross tools on stderr before it runs.
    bool verbose = false;
    // Testing only: drop this many bytes from the stream's end, to build an
    // image whose stream is cut short.
    uint32_t test_truncate_stream = 0;
};

struct image_summary {
    std::string kernel; // empty for a ready stream
    std::string stream; // the ready stream, if one was given
    std::string output;
    uint64_t kernel_size = 0;
    uint64_t stream_size = 0;
    uint64_t raw_image_size = 0;
    uint64_t image_file_size = 0;
    uint8_t properties = 0;
    uint32_t dictionary_size = 0;
    // As the image file's headers record them.
    uint32_t load_address = 0;
    uint32_t entry = 0;
};

// Throws host::error, or host::interrupted after a caught interrupt; the
// output file then does not exist (or is the one that was there before)
// and no temporary is left behind.
image_summary build_image(const image_request& request, const progress_callback& progress);

void print_summary(std::FILE* out, const image_summary& summary);

} // namespace brimlet::image

#endif
