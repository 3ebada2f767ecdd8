// What one fuzzed boot gets: a kernel's stream with a few edits, drawn from
// the campaign's seed and the boot's index alone, so any boot can be
// replayed by itself.
#ifndef BRIMLET_FUZZ_MUTATION_H
#define BRIMLET_FUZZ_MUTATION_H

#include <cstdint>
#include <string>
#include <vector>

namespace brimlet::fuzz {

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
