// printf into a string of the length it needs: usage texts that fill in
// their limits and defaults, report lines.
#ifndef BRIMLET_HOST_FORMAT_H
#define BRIMLET_HOST_FORMAT_H

#include <cstdarg>
#include <cstdio>
#include <string>

namespace brimlet::host {

inline std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

} // namespace brimlet::host

#endif
