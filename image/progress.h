// Compression progress on stderr: the share of the input read so far.
#ifndef BRIMLET_IMAGE_PROGRESS_H
#define BRIMLET_IMAGE_PROGRESS_H

#include <cstdint>
#include <string>

namespace brimlet::image {

// On a terminal, rewrites one line ("\r<label>: NN%") only when the
// percentage changes, so a large kernel shows at most a hundred updates;
// into a log, writes a line per tenth.
class percent_progress {
public:
    explicit percent_progress(std::string label);
    ~percent_progress() { finish(); }
    percent_progress(const percent_progress&) = delete;
    percent_progress& operator=(const percent_progress&) = delete;

    void report(uint64_t done, uint64_t total);
    // Ends the line, if one was started.
    void finish();

private:
    std::string label_;
    bool terminal_;
    int shown_ = -1;
};

} // namespace brimlet::image

#endif
