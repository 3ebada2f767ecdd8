// The build the tests run on: its folder (BRIMLET_BUILD, which `make test`
// sets), the tools and files it made, and the cross tools it used.
#ifndef BRIMLET_TESTS_SUPPORT_BUILD_PATHS_H
#define BRIMLET_TESTS_SUPPORT_BUILD_PATHS_H

#include <string>

namespace test_support {

// The folder as BRIMLET_BUILD names it, for make's O=.  A test binary run
// without it stops at the first call and says how to run it.
const std::string& build_name();
// The same folder, absolute, so paths still hold for programs that start
// elsewhere.
const std::string& build_dir();
// A file the build made, by its path inside the build folder.
std::string built(const std::string& relative);

std::string mkimage_tool();
std::string compress_tool();
std::string board_tool();
std::string tkernel_pad_tool();
// The loader as `make image` links it, and the image tests' stub loader.
std::string loader_object();
std::string stub_loader();
std::string loader_script();
std::string wrap_script();
// The test kernel as built.
std::string test_kernel_file();

// $CROSS_COMPILE, else mipsel-linux-gnu-.
std::string cross_prefix();

} // namespace test_support

#endif
