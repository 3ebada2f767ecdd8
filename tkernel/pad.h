// Padding a test kernel to a chosen length with deterministic data that
// looks and compresses like kernel text, so a small kernel can stand in for
// a real one of any size.
#ifndef BRIMLET_TKERNEL_PAD_H
#define BRIMLET_TKERNEL_PAD_H

#include <cstdint>
#include <vector>

namespace brimlet::tkernel {

constexpr uint64_t default_pad_seed = 1;

// Appends kernel-like bytes up to `size` and sets the header's length word
// to `size`.  Throws host::error if the input is no test kernel, or if
// `size` is smaller than it or above max_kernel_size.
std::vector<uint8_t> pad_kernel(const std::vector<uint8_t>& kernel, uint64_t size,
                                uint64_t seed = default_pad_seed);

} // namespace brimlet::tkernel

#endif
