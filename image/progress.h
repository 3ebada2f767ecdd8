// Compression progress on stderr: the share of the input read so far.
#ifndef BRIMLET_IMAGE_PROGRESS_H
#define BRIMLET_IMAGE_PROGRESS_H

#include <cstdint>
#include <string>

namespace brimlet::image {

// Rewrites one line ("\r<label>: NN%") only when the percentage changes, so
// a large kernel shows at most a hundred updates rather than thousands.
class percent_progress {
public:
    explicit percent_progress(std::string label) : label_(std::move(label)) {}
    ~percent_progress() { finish(); }
    percent_progress(const percent_progress&) = delete;
    percent_progress& operator=(const percent_progress&) = delete;

    void report(uint64_t done, uint64_t total);
    // Ends the line, if one was started.
    void finish();

private:
    std::string label_;
    int shown_ = -1;
};

} // namespace brimlet::image

#endif
