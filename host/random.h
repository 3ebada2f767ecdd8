// Pseudo-random numbers for the host side: splitmix64, small, fast, and
// the same sequence from the same seed on every host.  A fuzzed boot is
// replayed from its seed, a padded test kernel is the same file on every
// build, and test data stays the same from run to run.
#ifndef BRIMLET_HOST_RANDOM_H
#define BRIMLET_HOST_RANDOM_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brimlet::host {

class random_source {
public:
    explicit random_source(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound); bound > 0.
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }
    // Uniform in [low, high].
    uint32_t between(uint32_t low, uint32_t high) { return low + below(high - low + 1); }
    uint8_t byte() { return static_cast<uint8_t>(next()); }
    bool one_in(uint32_t n) { return below(n) == 0; }
    template <typename T, size_t N> T pick(const T (&choices)[N]) { return choices[below(N)]; }
    // `count` bytes, one draw each.
    std::vector<uint8_t> bytes(size_t count) {
        std::vector<uint8_t> out(count);
        for (uint8_t& b : out)
            b = byte();
        return out;
    }

private:
    uint64_t state_;
};

} // namespace brimlet::host

#endif
