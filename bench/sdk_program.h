// Links the bench's reference decoder (the SDK's LzmaDecode behind
// startup) with a stream, the way the image build links the loader, and
// wraps it as an image file the board boots.
#ifndef BRIMLET_BENCH_SDK_PROGRAM_H
#define BRIMLET_BENCH_SDK_PROGRAM_H

#include <string>

#include "image/link_image.h"

namespace brimlet::bench {

struct sdk_program {
    std::string linked; // at link_address, with symbols
    std::string image;  // the image file for the board
};

// `inputs.program_object` is the partial link of startup, the bench's entry
// and the SDK decoder; the files go to `directory`.  Throws host::error.
sdk_program link_sdk_program(const image::link_inputs& inputs, const std::string& stream,
                             const std::string& directory);

} // namespace brimlet::bench

#endif
