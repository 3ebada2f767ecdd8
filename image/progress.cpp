#include "image/progress.h"

#include <cstdio>

namespace brimlet::image {

void percent_progress::report(uint64_t done, uint64_t total) {
    if (total == 0)
        return;
    int percent = static_cast<int>((done > total ? total : done) * 100 / total);
    if (percent == shown_)
        return;
    shown_ = percent;
    std::fprintf(stderr, "\r%s: %3d%%", label_.c_str(), percent);
    std::fflush(stderr);
}

void percent_progress::finish() {
    if (shown_ >= 0)
        std::fputc('\n', stderr);
    shown_ = -1;
}

} // namespace brimlet::image
