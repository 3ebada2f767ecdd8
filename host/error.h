// What the host tools and their libraries throw when the input is bad or a
// step fails.  guarded_main (host/options.h) prints it behind the tool's
// name and ends with exit status 1.
#ifndef BRIMLET_HOST_ERROR_H
#define BRIMLET_HOST_ERROR_H

#include <stdexcept>
#include <string>

namespace brimlet::host {

// what() is one line for the user, without the tool's name in front.
struct error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "<what>: <strerror(errno)>", for failed system calls.
[[noreturn]] void throw_system_error(const std::string& what);

} // namespace brimlet::host

#endif
