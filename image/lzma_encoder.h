// The kernel's LZMA-alone stream, made with the LZMA SDK's encoder.
#ifndef BRIMLET_IMAGE_LZMA_ENCODER_H
#define BRIMLET_IMAGE_LZMA_ENCODER_H

#include <cstdint>
#include <functional>
#include <vector>

namespace brimlet {

// What the image build writes into every stream's header: lc 1, lp 2, pb 2
// and a 2 MiB dictionary.  The image's choice, not the loader's: the loader
// takes any properties byte below properties_limit and never reads the
// dictionary size.
constexpr uint8_t image_properties = 0x6D;
constexpr uint32_t image_dictionary_size = 0x200000;

} // namespace brimlet

namespace brimlet::image {

struct lzma_settings {
    // (pb * 5 + lp) * 9 + lc; the image always uses image_properties, other
    // values exist only so tests can exercise the loader's decoder.
    uint8_t properties;
    uint32_t dictionary_size;
};

// Called now and then with the input bytes the encoder has consumed so far
// and the input's length.
using progress_callback = std::function<void(uint64_t bytes_read, uint64_t total)>;

// Encodes `input` as one stream: the 13-byte header (properties, dictionary
// size, the exact input length in 64 bits), then the range-coded data with
// no end marker, completely flushed.  Throws host::error on failure.
std::vector<uint8_t> encode_lzma_alone(const std::vector<uint8_t>& input,
                                       const lzma_settings& settings,
                                       const progress_callback& progress);

// Splits a properties byte; false if it is 225 or more.
bool split_properties(uint32_t properties, int& lc, int& lp, int& pb);

} // namespace brimlet::image

#endif
