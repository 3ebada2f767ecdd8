// Real boot images (the loader as `make image` links it) and boots of them
// on the emulated board, for the whole-boot tests.
#ifndef BRIMLET_TESTS_BOOT_BOOT_IMAGE_H
#define BRIMLET_TESTS_BOOT_BOOT_IMAGE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "tests/support/harness.h"

namespace boot_test {

using test_support::bytes;
using brimlet::board::boot_report;
using brimlet::board::cache_op;
using brimlet::board::outcome;

// An image file plus what the tests need to know about its insides.
struct loader_image {
    bytes kernel;
    bytes file;          // the ELF image file
    bytes raw;           // loader.bin
    bytes stream;        // the LZMA stream as compressed
    uint32_t stream_start = 0, image_end = 0, state_area = 0, stack_top = 0;
    // Code addresses at the link address.
    uint32_t unpack_and_start_kernel = 0, halt_forever = 0, code_end = 0;
    // startup's code at the load address.
    uint32_t startup_begin = 0, startup_end = 0;

    uint32_t stream_file_offset() const; // where the stream lies in `file`
    // Overwrites stream bytes in the image file.
    void patch_stream(uint32_t stream_offset, const bytes& replacement);
};

// Builds with the real loader (the build's loader.o). extra_arguments go
// to brimlet-mkimage (e.g. --test-properties N).
loader_image build_loader_image(const bytes& kernel,
                                const std::vector<std::string>& extra_arguments = {});

// Images are built once per kernel and options in a test binary; tests
// patch copies.
const loader_image& image_of(const bytes& kernel, const std::vector<std::string>& options = {});
// The image of the test kernel as built.
const loader_image& small_image();

// The test kernel, as built, and padded to `size` bytes.
bytes test_kernel();
bytes padded_test_kernel(uint32_t size);

// Reproducible bytes, other ones for each seed.
bytes deterministic_bytes(uint32_t size, uint32_t seed);

struct boot_setup {
    uint32_t args[4] = {0, 0, 0, 0};
    brimlet::board::board_config config;
    // Runs after the image is loaded and before the boot (plant RAM, add
    // milestones, narrow guard regions).
    std::function<void(brimlet::board::board&)> before;
    // Runs after the boot with the board still alive (read RAM).
    std::function<void(brimlet::board::board&)> after;
};

brimlet::board::boot_report boot(const bytes& image_file, const boot_setup& setup = {});

// The cache lines that hold [start, start + size), ascending.
std::vector<uint32_t> lines_of(uint32_t start, uint32_t size);

} // namespace boot_test

#endif
