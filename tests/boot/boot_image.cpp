/*
 * Builds loader images with brimlet-mkimage, keeps them for reuse, and runs them on a fresh
 * emulated board. A build gathers the output files and the linked loader's symbol addresses into
 * one loader_image. A boot loads the image file and then calls the setup's hooks on either side of
 * the run.
 */
#include "tests/boot/boot_image.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "boot/layout.h"
#include "host/elf.h"
#include "tests/support/test_kernel.h"
#include "tkernel/pad.h"
#include "tkernel/report.h"

namespace boot_test {

using namespace test_support;

// With stream_start at link_address + 0x2340, the stream begins at file offset 0x3340.
uint32_t loader_image::stream_file_offset() const {
    // The raw image sits at file offset 0x1000 and starts at link_address.
    return 0x1000 + (stream_start - brimlet::link_address);
}

void loader_image::patch_stream(uint32_t stream_offset, const bytes& replacement) {
    const uint32_t at = stream_file_offset() + stream_offset;
    // A patch may end exactly at the stream's last byte but not spill into what follows it.
    if (stream_offset + replacement.size() > stream.size())
        throw std::runtime_error("patch beyond the stream");
    for (size_t i = 0; i < replacement.size(); ++i)
        file.at(at + i) = replacement[i];
}

loader_image build_loader_image(const bytes& kernel,
                                const std::vector<std::string>& extra_arguments) {
    temp_dir dir;
    const built_image built =
        build_image(dir, kernel, extra_arguments, loader_object());
    if (built.result.exit_code != 0)
        throw std::runtime_error("brimlet-mkimage failed: " + built.result.err);

    const auto linked = brimlet::host::elf_file::read(built.keep_dir + "/loader.elf", "loader.elf");
    loader_image image;
    image.kernel = kernel;
    image.file = built.image;
    image.raw = read_file(built.keep_dir + "/loader.bin");
    image.stream = read_file(built.keep_dir + "/stream.lzma");
    image.stream_start = linked.symbol("stream_start");
    image.image_end = linked.symbol("image_end");
    image.state_area = linked.symbol("state_area");
    image.stack_top = linked.symbol("stack_top");
    image.unpack_and_start_kernel = linked.symbol("unpack_and_start_kernel");
    image.halt_forever = linked.symbol("halt_forever");
    image.code_end = linked.symbol("code_end");
    // startup runs where it was loaded; it ends where the next routine
    // begins (its .size is exact).
    for (const brimlet::host::elf_symbol& s : linked.symbols()) {
        // The symbol's value is a link-time address, so just its size is used here; the load
        // address supplies the start.
        if (s.name == "startup") {
            image.startup_begin = brimlet::kernel_load_address;
            image.startup_end = brimlet::kernel_load_address + s.entry.st_size;
        }
    }
    // Both fields are still 0 if the symbol was absent and equal if its size is 0, so one test
    // catches both.
    if (image.startup_end == image.startup_begin)
        throw std::runtime_error("loader.elf has no sized startup symbol");
    return image;
}

const loader_image& image_of(const bytes& kernel, const std::vector<std::string>& options) {
    static std::map<std::pair<bytes, std::vector<std::string>>, std::unique_ptr<loader_image>> cache;
    auto& slot = cache[{kernel, options}];
    // A build that throws leaves the slot null, so the next call with the same key tries again.
    if (!slot)
        slot = std::make_unique<loader_image>(build_loader_image(kernel, options));
    return *slot;
}

const loader_image& small_image() { return image_of(test_kernel()); }

bytes test_kernel() { return test_support::built_test_kernel(); }

bytes padded_test_kernel(uint32_t size) {
    return brimlet::tkernel::pad_kernel(test_kernel(), size);
}

bytes deterministic_bytes(uint32_t size, uint32_t seed) {
    bytes out(size);
    for (uint32_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat quickly; seed 1
        // gives 198 first.
        out[i] = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

brimlet::board::boot_report boot(const bytes& image_file, const boot_setup& setup) {
    brimlet::board::board board(setup.config);
    // Loading comes first, so the image cannot overwrite RAM that the before hook plants.
    board.load_elf(image_file, "image");
    if (setup.before)
        setup.before(board);
    brimlet::board::boot_report report = board.boot(setup.args);
    if (setup.after)
        setup.after(board);
    return report;
}

std::vector<uint32_t> lines_of(uint32_t start, uint32_t size) {
    std::vector<uint32_t> lines;
    // Without this, an unaligned start with size 0 would still yield one line.
    if (size == 0)
        return lines;
    const uint32_t mask = ~(brimlet::cache_line_size - 1);
    // 33 bytes from 0x80001000 end at 0x80001020, which gives two lines.
    for (uint32_t line = start & mask; line <= ((start + size - 1) & mask);
         line += brimlet::cache_line_size)
        lines.push_back(line);
    return lines;
}

} // namespace boot_test
