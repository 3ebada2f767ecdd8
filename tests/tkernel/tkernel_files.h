// Where the build put the test kernel and the pad tool (BRIMLET_BUILD).
#ifndef BRIMLET_TESTS_TKERNEL_FILES_H
#define BRIMLET_TESTS_TKERNEL_FILES_H

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace brimlet::tkernel_test {

inline std::string build_path(const std::string& relative) {
    const char* build = std::getenv("BRIMLET_BUILD");
    return std::string(build != nullptr && *build != '\0' ? build : "build") + "/" + relative;
}

inline std::string kernel_bin_path() { return build_path("tkernel/kernel.bin"); }
inline std::string pad_tool_path() { return build_path("brimlet-tkernel-pad"); }

} // namespace brimlet::tkernel_test

#endif
