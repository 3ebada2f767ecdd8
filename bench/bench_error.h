// What the bench throws when a step fails or a figure cannot be trusted.
#ifndef BRIMLET_BENCH_BENCH_ERROR_H
#define BRIMLET_BENCH_BENCH_ERROR_H

#include <stdexcept>

namespace brimlet::bench {

// what() is one line for the user.
struct bench_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace brimlet::bench

#endif
