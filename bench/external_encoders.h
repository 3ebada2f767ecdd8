// The other encoders the image's stream is held against: the LZMA SDK's
// own command-line encoder and xz's LZMA-alone writer, run with the image's
// lc/lp/pb and dictionary on the same kernel.
#ifndef BRIMLET_BENCH_EXTERNAL_ENCODERS_H
#define BRIMLET_BENCH_EXTERNAL_ENCODERS_H

#include <cstdint>
#include <string>

namespace brimlet::bench {

enum class external_encoder {
    lzma_alone, // lzma_alone e -lc1 -lp2 -pb2 -d21
    xz,         // xz --format=lzma, preset 9e, same lc/lp/pb and dictionary
};
constexpr external_encoder external_encoders[] = {external_encoder::lzma_alone, external_encoder::xz};

// The tool's name: also the name of its stream file in the report's folder.
const char* tool_name(external_encoder encoder);

struct encoder_run {
    std::string name;    // the tool
    std::string command; // the tool with its options, for the report
    uint64_t stream_size = 0;
    double seconds = 0; // wall clock of the encoder process
};

// Compresses `input` into `output`, timing the process; throws host::error
// if the tool fails or writes a stream without the image's properties byte
// and dictionary size.
encoder_run run_encoder(external_encoder encoder, const std::string& input, const std::string& output);

} // namespace brimlet::bench

#endif
