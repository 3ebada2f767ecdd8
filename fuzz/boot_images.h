// Boot images for the whole-boot fuzzer: one built from each kernel by the
// image build with the real loader, and relinked images for streams of
// other lengths.
//
// The loader's input window is fixed when it is linked, so a stream of
// another length needs another link.  The loader's bytes depend only on
// the stream's length, never on its contents, so an image linked for a
// length serves every stream of that length: the stream bytes are patched
// in.  Links for other lengths come from a carrier kernel of random bytes,
// whose stream is cut to the length wanted.
#ifndef BRIMLET_FUZZ_BOOT_IMAGES_H
#define BRIMLET_FUZZ_BOOT_IMAGES_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brimlet::fuzz {

using bytes = std::vector<uint8_t>;

// The image tool, and where it finds the loader and its link scripts.
struct build_inputs {
    std::string mkimage;
    std::string loader_object;
    std::string loader_script;
    std::string wrap_script;
    std::string cross_compile = "mipsel-linux-gnu-";
};

// The inputs as a build directory ($(O)) holds them.
build_inputs build_inputs_in(const std::string& build_directory);

// An image file whose stream bytes may be replaced, and what a check of
// its boot needs to know about its layout.
struct linked_image {
    bytes file;                   // the ELF image file
    uint32_t stream_offset = 0;   // where the stream lies in `file`
    uint32_t stream_length = 0;
    uint32_t raw_size = 0;        // loader.bin, as loaded at kernel_load_address
    uint32_t stream_start = 0, image_end = 0, state_area = 0, stack_top = 0;
    uint32_t halt_forever = 0;

    // The image file with `stream` (stream_length bytes) in place.
    bytes with_stream(const bytes& stream) const;
    // loader.bin with `stream` in place: what the boot monitor loads.
    bytes raw_with_stream(const bytes& stream) const;
};

struct base_image {
    std::string name;  // for reports
    bytes kernel;
    bytes stream;      // as the image build compressed it
    linked_image image;
};

// Builds and caches images; safe to use from several threads.
class image_store {
public:
    // kernels: name and bytes of each kernel to fuzz.
    image_store(const build_inputs& inputs,
                const std::vector<std::pair<std::string, bytes>>& kernels,
                uint32_t longest_extension);
    ~image_store();
    image_store(const image_store&) = delete;
    image_store& operator=(const image_store&) = delete;

    size_t kernel_count() const { return bases_.size(); }
    const base_image& base(size_t kernel) const { return *bases_.at(kernel); }

    // An image linked for a stream of `length` bytes (at least the
    // header's 13, at most the longest stream plus longest_extension).
    const linked_image& image_for_length(uint32_t length);
    uint32_t longest_length() const { return longest_length_; }
    // Links the images for these lengths that are not there yet, up to
    // `parallel` links at a time.
    void link_lengths(const std::vector<uint32_t>& lengths, unsigned parallel);
    size_t links() const { return links_; }

private:

    build_inputs inputs_;
    std::vector<std::unique_ptr<base_image>> bases_;
    std::string carrier_path_;
    uint32_t carrier_stream_length_ = 0;
    uint32_t longest_length_ = 0;
    std::mutex mutex_;
    std::map<uint32_t, std::unique_ptr<linked_image>> by_length_;
    size_t links_ = 0;
    struct scratch;
    std::unique_ptr<scratch> scratch_;
};

// Kernel-like kernels for the fuzzer: the test kernel as built and padded
// to each of `padded_sizes`.
std::vector<std::pair<std::string, bytes>> test_kernels(const std::string& build_directory,
                                                        const std::vector<uint32_t>& padded_sizes);

} // namespace brimlet::fuzz

#endif
