// What the image tools throw on bad input or a failed step.
#ifndef BRIMLET_IMAGE_BUILD_ERROR_H
#define BRIMLET_IMAGE_BUILD_ERROR_H

#include <stdexcept>
#include <string>

namespace brimlet::image {

// what() is one line for the user, without the tool's name in front.
struct build_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "<what>: <strerror(errno)>", for failed system calls.
[[noreturn]] void throw_system_error(const std::string& what);

} // namespace brimlet::image

#endif
