// The kernels the bench boots besides a user's own: the test kernel padded
// with kernel-like data, and a payload made of real MIPS32 little-endian
// code from the cross tool chain.
#ifndef BRIMLET_BENCH_PAYLOADS_H
#define BRIMLET_BENCH_PAYLOADS_H

#include <cstdint>
#include <string>
#include <vector>

namespace brimlet::bench {

struct library_payload {
    std::vector<uint8_t> bytes;
    std::vector<std::string> files; // names, in the order they were joined
    uint64_t files_size = 0;        // their bytes before repeating or cutting
};

// The shared objects in `directory` (regular files holding an ELF32
// little-endian MIPS ET_DYN image), sorted by name, joined, and repeated or
// cut to exactly `size` bytes.  Not bootable: it stands in for a kernel's
// mix of code and data.  Throws host::error if there are none.
library_payload mips_library_payload(const std::string& directory, uint64_t size);

// The test kernel padded to `size` bytes; throws host::error.
std::vector<uint8_t> padded_test_kernel(const std::string& test_kernel, uint64_t size);

} // namespace brimlet::bench

#endif
