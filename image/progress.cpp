/*
 * Turns byte counts into whole percentages on stderr and remembers the last one shown, so repeated
 * values print nothing.
 */
#include "image/progress.h"

#include <cstdio>
#include <unistd.h>

namespace brimlet::image {

percent_progress::percent_progress(std::string label)
    : label_(std::move(label)), terminal_(isatty(fileno(stderr)) != 0) {}

void percent_progress::report(uint64_t done, uint64_t total) {
    if (total == 0)
        return;
    // Capping done at total keeps the result within 100; multiplying first keeps the fraction, so
    // 1 of 3 gives 33.
    int percent = static_cast<int>((done > total ? total : done) * 100 / total);
    if (!terminal_)
        percent -= percent % 10;
    if (percent == shown_)
        return;
    shown_ = percent;
    if (terminal_)
        std::fprintf(stderr, "\r%s: %3d%%", label_.c_str(), percent);
    else
        std::fprintf(stderr, "%s: %3d%%\n", label_.c_str(), percent);
    std::fflush(stderr);
}

void percent_progress::finish() {
    if (shown_ >= 0 && terminal_)
        std::fputc('\n', stderr);
    // Back to "nothing shown", so the destructor's call after an explicit finish adds no second
    // newline.
    shown_ = -1;
}

} // namespace brimlet::image
