// Running the image tools from tests, and the files around them.
#ifndef BRIMLET_TESTS_SUPPORT_HARNESS_H
#define BRIMLET_TESTS_SUPPORT_HARNESS_H

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/run.h"
#include "tests/support/build_paths.h"

namespace test_support {

using bytes = std::vector<uint8_t>;

struct run_options {
    // NAME=value entries in place of ours or added to the environment.
    std::vector<std::string> environment;
    // Largest file the program may write; SIGXFSZ is ignored so writes
    // past it fail with EFBIG, as on a full disk.
    rlim_t file_size_limit = RLIM_INFINITY;
    // When the tests run as root, run the program without the capabilities
    // that let root pass over file permissions, so a file's mode applies
    // to it.  It keeps root's identity, so it still starts from a checkout
    // that only root may enter.
    bool honour_permissions = false;
    // Where the program starts, if not here.
    std::string directory;
    // Its standard input, if not ours.
    std::string input_file;
    // Sent `signal` once this text has appeared on its stderr.
    std::string signal_after;
    int signal = 0;
};

// Its standard output and error captured.
using run_result = brimlet::host::run_result;
run_result run(const std::vector<std::string>& argv, const run_options& options = {});

// A fresh directory under /tmp, removed with everything in it.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

bytes read_file(const std::string& path);
void write_file(const std::string& path, const bytes& data);
bool exists(const std::string& path);
// The text's lines, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);
// Names in a directory, without "." and "..", sorted.
std::vector<std::string> list_dir(const std::string& path);

// Deterministic bytes that LZMA cannot shrink.
bytes random_bytes(size_t size, uint32_t seed);

// The stub loader with a texts block grown by `padding` zero bytes
// (texts_padding), written to `dir`/padded_loader.o: a raw image of a
// chosen length without a large kernel.
std::string padded_stub_loader(const temp_dir& dir, uint32_t padding);

// One run of brimlet-mkimage on the stub loader, with its intermediates
// kept in `dir`/keep.
struct built_image {
    run_result result;
    std::string kernel_path;
    std::string image_path;
    std::string keep_dir;
    bytes kernel;
    bytes image;     // empty if the build failed
};

built_image build_image(const temp_dir& dir, const bytes& kernel,
                        const std::vector<std::string>& extra_arguments = {},
                        const std::string& loader_object = stub_loader());

} // namespace test_support

#endif
