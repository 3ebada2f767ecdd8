// Links the bench's reference decoder (the SDK's LzmaDecode behind
// startup) with a stream, the way the image build links the loader, and
// wraps it as an image file the board boots.
#ifndef BRIMLET_BENCH_SDK_PROGRAM_H
#define BRIMLET_BENCH_SDK_PROGRAM_H

#include <string>

namespace brimlet::bench {

struct link_tools {
    std::string loader_script; // the loader's link script, preprocessed
    std::string wrap_script;   // the image file's link script
    std::string cross_compile;
};

struct sdk_program {
    std::string linked; // at link_address, with symbols
    std::string image;  // the image file for the board
};

// `program_object` is the partial link of startup, the bench's entry and
// the SDK decoder; the files go to `directory`.  Throws host::error.
sdk_program link_sdk_program(const link_tools& tools, const std::string& program_object,
                             const std::string& stream, const std::string& directory);

} // namespace brimlet::bench

#endif
