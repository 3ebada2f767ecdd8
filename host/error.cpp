/*
 * Throws the caller's message with errno's text, so errno must be fresh.
 */
#include "host/error.h"

#include <cerrno>
#include <cstring>

namespace brimlet::host {

void throw_system_error(const std::string& what) { throw error(what + ": " + std::strerror(errno)); }

} // namespace brimlet::host
