/*
 * Runs the image tool as a child process, reads back the files it keeps, and turns them into
 * images whose stream bytes can be swapped. The store's constructor builds one image per kernel,
 * then measures a carrier of random bytes sized from the longest of those streams. Later links cut
 * that carrier's stream to the length asked for. Finished images sit in a map keyed by stream
 * length and guarded by the store's mutex, while the tool runs outside the lock.
 */
#include "fuzz/boot_images.h"

#include <algorithm>

#include "boot/layout.h"
#include "host/elf.h"
#include "host/error.h"
#include "host/files.h"
#include "host/random.h"
#include "host/run.h"
#include "loader/stream_header.h"
#include "tkernel/pad.h"
#include "tkernel/report.h"

namespace brimlet::fuzz {

namespace {

struct build_output {
    bytes file, raw, stream, loader_elf;
};

// One run of brimlet-mkimage, its intermediates and its messages kept in a
// scratch folder; several run at once.
class image_build {
public:
    // request names files inside *work_, so the folder has to exist before mkimage_ is
    // initialised. Waiting is left to finish, so a caller can create several builds and collect
    // them afterwards.
    image_build(const build_inputs& inputs, const std::string& kernel_path, uint32_t truncate_stream)
        : work_(std::make_unique<host::work_directory>()),
          mkimage_(request(inputs, kernel_path, truncate_stream, *work_)) {}

    build_output finish() {
        if (!mkimage_.wait().succeeded())
            throw host::error("brimlet-mkimage failed: " + last_line(read("log", "its messages")));
        build_output out;
        out.file = read("image.elf", "image file");
        out.raw = read("loader.bin", "loader.bin");
        out.stream = read("stream.lzma", "stream.lzma");
        out.loader_elf = read("loader.elf", "loader.elf");
        return out;
    }

private:
    static host::run_request request(const build_inputs& inputs, const std::string& kernel_path,
                                     uint32_t truncate_stream, const host::work_directory& work) {
        host::run_request r;
        r.argv = {inputs.mkimage, "--kernel", kernel_path,
                  "--output", work.file("image.elf"),
                  "--loader", inputs.loader_object,
                  "--loader-script", inputs.loader_script,
                  "--wrap-script", inputs.wrap_script,
                  "--cross-compile", inputs.cross_compile,
                  "--keep", work.path()};
        // Zero means the whole stream, and the option is then left out.
        if (truncate_stream > 0) {
            r.argv.push_back("--test-truncate-stream");
            r.argv.push_back(std::to_string(truncate_stream));
        }
        r.standard_output = host::output::file(work.file("log"));
        r.standard_error = host::output::with_stdout();
        return r;
    }
    bytes read(const std::string& name, const std::string& what) const {
        return host::read_whole_file(work_->file(name), what);
    }
    static std::string last_line(const bytes& text) {
        std::string all(text.begin(), text.end());
        while (!all.empty() && all.back() == '\n')
            all.pop_back();
        // Without a newline rfind gives npos, and npos + 1 wraps to 0, so a one-line log is
        // returned whole.
        return all.substr(all.rfind('\n') + 1);
    }

    // Declared first: the program, waited for on the way out, ends before
    // its folder is removed.
    std::unique_ptr<host::work_directory> work_;
    host::running_program mkimage_;
};

// Takes file offsets from the first loadable segment and run addresses from the loader's symbols,
// and throws unless both fit the sizes of loader.bin and the stream.
linked_image linked_from(const build_output& built) {
    const std::vector<host::elf_segment> segments = host::elf_file(built.file, "image file").loadable_segments();
    if (segments.empty())
        throw host::error("image file has no PT_LOAD segment");
    const Elf32_Phdr& segment = segments.front().header;
    // The second test also keeps the subtraction for stream_offset below from reaching back before
    // the segment.
    if (segment.p_filesz != built.raw.size() || built.raw.size() < built.stream.size())
        throw host::error("image file's segment is not loader.bin");
    linked_image image;
    image.file = built.file;
    image.raw_size = static_cast<uint32_t>(built.raw.size());
    image.stream_length = static_cast<uint32_t>(built.stream.size());
    // The stream is the tail of the segment. With p_offset 4096, 5000 raw bytes and a 3000-byte
    // stream it starts at 4096 + 5000 - 3000 = 6096 in the file.
    image.stream_offset = segment.p_offset + image.raw_size - image.stream_length;
    const host::elf_file loader(built.loader_elf, "loader.elf");
    image.stream_start = loader.symbol("stream_start");
    image.image_end = loader.symbol("image_end");
    image.state_area = loader.symbol("state_area");
    image.stack_top = loader.symbol("stack_top");
    image.halt_forever = loader.symbol("halt_forever");
    if (image.image_end != link_address + image.raw_size ||
        image.stream_start != image.image_end - image.stream_length)
        throw host::error("loader.elf's stream bounds do not match loader.bin");
    return image;
}

} // namespace

build_inputs build_inputs_in(const std::string& build_directory) {
    build_inputs inputs;
    inputs.mkimage = build_directory + "/brimlet-mkimage";
    inputs.loader_object = build_directory + "/loader.o";
    inputs.loader_script = build_directory + "/boot/loader.ld";
    inputs.wrap_script = build_directory + "/image/wrap.ld";
    return inputs;
}

// The copy overwrites in place and never resizes, so a stream of another length is refused before
// it could leave old bytes behind or run past its place.
bytes linked_image::with_stream(const bytes& stream) const {
    if (stream.size() != stream_length)
        throw host::error("stream of " + std::to_string(stream.size()) + " bytes in an image linked for " +
                          std::to_string(stream_length));
    bytes out = file;
    std::copy(stream.begin(), stream.end(), out.begin() + stream_offset);
    return out;
}

bytes linked_image::raw_with_stream(const bytes& stream) const {
    const bytes whole = with_stream(stream);
    // Undoes the sum in linked_from to get the segment's file offset back: 6096 - (5000 - 3000) =
    // 4096.
    const uint32_t raw_offset = stream_offset - (raw_size - stream_length);
    return bytes(whole.begin() + raw_offset, whole.begin() + raw_offset + raw_size);
}

// The carrier kernel lives in a scratch folder for the store's lifetime.
struct image_store::scratch {
    host::work_directory work;
};

image_store::image_store(const build_inputs& inputs,
                         const std::vector<std::pair<std::string, bytes>>& kernels,
                         uint32_t longest_extension)
    : inputs_(inputs), scratch_(std::make_unique<scratch>()) {
    if (kernels.empty())
        throw host::error("no kernel to fuzz");
    std::vector<std::unique_ptr<image_build>> builds;
    // Every build is created before the first is waited for, so they can overlap. The second loop
    // collects them in the order of kernels, which fixes the index that base takes.
    for (size_t i = 0; i < kernels.size(); ++i) {
        const std::string path = scratch_->work.file("kernel-" + std::to_string(i) + ".bin");
        host::write_whole_file(path, kernels[i].second);
        builds.push_back(std::make_unique<image_build>(inputs_, path, 0));
    }
    uint32_t longest_stream = 0;
    for (size_t i = 0; i < kernels.size(); ++i) {
        const build_output built = builds[i]->finish();
        auto base = std::make_unique<base_image>();
        base->name = kernels[i].first;
        base->kernel = kernels[i].second;
        base->stream = built.stream;
        base->image = linked_from(built);
        longest_stream = std::max(longest_stream, base->image.stream_length);
        // The cache gets its own copy. When two kernels have streams of equal length the later
        // image replaces the earlier, which can happen only here, before any reference has been
        // handed out.
        by_length_[base->image.stream_length] = std::make_unique<linked_image>(base->image);
        bases_.push_back(std::move(base));
    }
    longest_length_ = longest_stream + longest_extension;

    // Random bytes do not compress: a carrier a little longer than the
    // longest stream wanted has a stream at least that long.
    const bytes carrier = host::random_source(0x9E3779B97F4A7C15ull).bytes(longest_length_ + 64);
    carrier_path_ = scratch_->work.file("carrier.bin");
    host::write_whole_file(carrier_path_, carrier);
    const linked_image whole = linked_from(image_build(inputs_, carrier_path_, 0).finish());
    carrier_stream_length_ = whole.stream_length;
    // link_lengths subtracts lengths up to longest_length_ from the carrier's stream length,
    // unsigned; this check keeps that from wrapping.
    if (carrier_stream_length_ < longest_length_)
        throw host::error("carrier stream shorter than the longest stream wanted");
}

image_store::~image_store() = default;

// A length out of range throws before any link starts. If a link fails, images stored earlier in
// the call stay cached.
void image_store::link_lengths(const std::vector<uint32_t>& lengths, unsigned parallel) {
    std::vector<uint32_t> missing;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        for (uint32_t length : lengths) {
            if (length < stream_header_size || length > longest_length_)
                throw host::error("no image for a stream of " + std::to_string(length) + " bytes");
            if (!by_length_.count(length) && std::find(missing.begin(), missing.end(), length) == missing.end())
                missing.push_back(length);
        }
    }
    // Ten missing lengths with parallel 4 go as 4, 4 and 2, each batch collected before the next
    // starts. A parallel of 0 counts as 1, since a zero step would loop forever.
    for (size_t at = 0; at < missing.size(); at += std::max(1u, parallel)) {
        const size_t end = std::min(missing.size(), at + std::max(1u, parallel));
        std::vector<std::unique_ptr<image_build>> builds;
        // The cut is what the carrier's stream has too much: 5000 bytes with 1200 wanted make
        // 3800. If the lengths are equal it is 0 and the stream stays whole.
        for (size_t i = at; i < end; ++i)
            builds.push_back(
                std::make_unique<image_build>(inputs_, carrier_path_, carrier_stream_length_ - missing[i]));
        for (size_t i = at; i < end; ++i) {
            linked_image image = linked_from(builds[i - at]->finish());
            if (image.stream_length != missing[i])
                throw host::error("relink for " + std::to_string(missing[i]) + " bytes gave a stream of " +
                                  std::to_string(image.stream_length));
            // Another thread may have linked the same length meanwhile; the
            // first image stays, since callers hold references to it.
            std::lock_guard<std::mutex> hold(mutex_);
            // operator[] leaves a null pointer for a new length, which marks the slot as free.
            // Adding other lengths does not move the images, so references to them stay valid.
            std::unique_ptr<linked_image>& slot = by_length_[missing[i]];
            if (!slot) {
                slot = std::make_unique<linked_image>(std::move(image));
                ++links_;
            }
        }
    }
}

// link_lengths takes mutex_ itself, and a std::mutex must not be locked twice by one thread, so
// the lock here comes after that call.
const linked_image& image_store::image_for_length(uint32_t length) {
    link_lengths({length}, 1);
    std::lock_guard<std::mutex> hold(mutex_);
    return *by_length_.at(length);
}

std::vector<std::pair<std::string, bytes>> test_kernels(const std::string& build_directory,
                                                        const std::vector<uint32_t>& padded_sizes) {
    std::vector<std::pair<std::string, bytes>> kernels;
    const bytes kernel = tkernel::read_kernel_file(build_directory + "/tkernel/kernel.bin");
    kernels.emplace_back("tkernel", kernel);
    for (uint32_t size : padded_sizes)
        kernels.emplace_back("tkernel+pad" + std::to_string(size), tkernel::pad_kernel(kernel, size));
    return kernels;
}

} // namespace brimlet::fuzz
