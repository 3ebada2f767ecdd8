// What one fuzzed boot gets: a kernel's stream with a few edits, drawn from
// the campaign's seed and the boot's index alone, so any boot can be
// replayed by itself.
#ifndef BRIMLET_FUZZ_MUTATION_H
#define BRIMLET_FUZZ_MUTATION_H

#include <cstdint>
#include <string>
#include <vector>

namespace brimlet::fuzz {

// splitmix64: small, fast, and the same sequence everywhere.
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

private:
    uint64_t state_;
};

struct boot_case {
    uint64_t seed = 0;
    uint64_t index = 0;
    size_t kernel = 0;               // which of the store's kernels
    std::vector<uint8_t> stream;     // the stream to boot, edits applied
    std::string mutation;            // the edits, for a report and a replay
};

// What plan_case needs to know about the kernels' streams.
struct stream_menu {
    std::vector<std::vector<uint8_t>> streams; // each kernel's stream as built
    uint32_t longest_extension = 256;          // most bytes an edit appends
};

// One to three edits of one kernel's stream: bit flips, byte runs, a tail
// replaced in place, a stream cut short or lengthened (these need an image
// linked for the new length), the properties byte, the declared size, the
// dictionary size.
boot_case plan_case(uint64_t seed, uint64_t index, const stream_menu& menu);

} // namespace brimlet::fuzz

#endif
