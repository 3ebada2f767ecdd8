/*
 * Turns two environment variables into the paths and the tool prefix that the tests use. The
 * folder name is read and made absolute once, on the first call that needs it, and kept for the
 * rest of the process; the path functions join their file names to that result. A missing name or
 * folder ends the process with status 2 rather than throwing.
 */
#include "tests/support/build_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace test_support {

namespace {

[[noreturn]] void stop(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(2);
}

std::string read_build_name() {
    const char* name = std::getenv("BRIMLET_BUILD");
    if (!name || !*name)
        stop("BRIMLET_BUILD is not set: it names the build folder the tests run on "
             "(make test sets it; by hand: BRIMLET_BUILD=build <test binary>)");
    return name;
}

// realpath fails for a folder that does not exist, so the build must come first. Given a null
// buffer it allocates the result, which is freed here.
std::string absolute(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        stop("BRIMLET_BUILD=" + path + ": " + std::strerror(errno));
    std::string result = resolved;
    std::free(resolved);
    return result;
}

} // namespace

const std::string& build_name() {
    static const std::string name = read_build_name();
    return name;
}

const std::string& build_dir() {
    static const std::string dir = absolute(build_name());
    return dir;
}

std::string built(const std::string& relative) { return build_dir() + "/" + relative; }

std::string mkimage_tool() { return built("brimlet-mkimage"); }
std::string compress_tool() { return built("brimlet-compress"); }
std::string board_tool() { return built("brimlet-board"); }
std::string tkernel_pad_tool() { return built("brimlet-tkernel-pad"); }
std::string loader_object() { return built("loader.o"); }
std::string stub_loader() { return built("tests/image/stub_loader.o"); }
std::string loader_script() { return built("boot/loader.ld"); }
std::string wrap_script() { return built("image/wrap.ld"); }
std::string test_kernel_file() { return built("tkernel/kernel.bin"); }

std::string cross_prefix() {
    const char* prefix = std::getenv("CROSS_COMPILE");
    // Set but empty counts as unset.
    return prefix && *prefix ? prefix : "mipsel-linux-gnu-";
}

} // namespace test_support
