/*
 * Runs an outside encoder as a child process on a kernel file, times it, and accepts its stream
 * only if the LZMA header carries the image's properties byte and dictionary size. run_encoder()
 * takes the steps in order: invocation_for() builds the command and names the files for its
 * output, run_timed() runs it and turns a signal or a non-zero exit into host::error, and the
 * finished stream is read back and checked. The executed arguments and the command shown in the
 * report come from one list of options, so the two agree.
 */
#include "bench/external_encoders.h"

#include <chrono>
#include <fstream>
#include <vector>

#include "host/error.h"
#include "host/files.h"
#include "host/little_endian.h"
#include "host/run.h"
#include "image/lzma_encoder.h"
#include "loader/stream_header.h"

namespace brimlet::bench {

namespace {

struct invocation {
    std::vector<std::string> argv;
    std::string standard_output; // where the tool's stdout goes
    std::string shown;           // the tool and its options, without the files
    std::string log;             // its stderr (lzma_alone's banner goes there)
};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// lzma_alone takes its switches after the file names and prints a banner
// on stdout; xz writes the stream on stdout.
invocation invocation_for(external_encoder encoder, const std::string& input, const std::string& output) {
    switch (encoder) {
    case external_encoder::lzma_alone: {
        // -d takes a power of two: 2^21 bytes is 2 MiB, the dictionary that xz is given below as
        // dict=2MiB.
        const std::vector<std::string> options = {"-lc1", "-lp2", "-pb2", "-d21"};
        invocation call{{tool_name(encoder), "e", host::as_tool_argument(input), host::as_tool_argument(output)},
                        "/dev/null",
                        std::string(tool_name(encoder)) + " e " + joined(options),
                        output + ".log"};
        call.argv.insert(call.argv.end(), options.begin(), options.end());
        return call;
    }
    case external_encoder::xz: {
        const std::vector<std::string> options = {"--format=lzma",
                                                  "--lzma1=preset=9e,lc=1,lp=2,pb=2,dict=2MiB"};
        invocation call{{tool_name(encoder)}, output, std::string(tool_name(encoder)) + " " + joined(options),
                        output + ".log"};
        call.argv.insert(call.argv.end(), options.begin(), options.end());
        // After "--" xz reads words as file names only, so an input that starts with a dash is not
        // taken for an option.
        call.argv.insert(call.argv.end(), {"--stdout", "--", input});
        return call;
    }
    }
    // Reached only by a value outside the enumeration, since both cases return.
    throw host::error("unknown encoder");
}

// The last line the tool wrote on stderr, to say why it failed.
std::string last_words(const std::string& log) {
    // A log that cannot be opened gives no lines, just like an empty one, and the message then
    // points to its path.
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    return last.empty() ? " (see " + log + ")" : ": " + last;
}

// The seconds from spawn to exit of the tool.
double run_timed(const invocation& call) {
    host::run_request request;
    request.argv = call.argv;
    request.standard_output = host::output::file(call.standard_output);
    request.standard_error = host::output::file(call.log);
    // A steady clock, so that setting the system's time during a long compression does not change
    // the result.
    const auto start = std::chrono::steady_clock::now();
    const host::run_result result = host::run_program(request);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The signal is looked at before the exit code, so a killed tool is reported as killed.
    if (result.signal)
        throw host::error(call.argv[0] + " died of signal " + std::to_string(result.signal) + last_words(call.log));
    if (result.exit_code != 0)
        throw host::error(call.argv[0] + " failed with exit status " + std::to_string(result.exit_code) +
                          last_words(call.log));
    return seconds;
}

// Only a stream with the image's settings makes a fair comparison.
void check_settings(const std::vector<uint8_t>& stream, const std::string& tool) {
    // The size comes first: the two reads below need the whole header to be there.
    if (stream.size() < stream_header_size)
        throw host::error(tool + " wrote " + std::to_string(stream.size()) + " bytes, no LZMA header");
    const uint32_t dictionary = host::le32_at(stream, header_dictionary_offset);
    // The LZMA properties byte is (pb * 5 + lp) * 9 + lc, so lc=1, lp=2, pb=2 make (2 * 5 + 2) * 9
    // + 1 = 109.
    if (stream[header_properties_offset] != image_properties || dictionary != image_dictionary_size)
        throw host::error(tool + " did not use the image's lc/lp/pb and dictionary (properties " +
                          std::to_string(stream[header_properties_offset]) + ", dictionary " +
                          std::to_string(dictionary) + ")");
}

} // namespace

const char* tool_name(external_encoder encoder) {
    return encoder == external_encoder::xz ? "xz" : "lzma_alone";
}

encoder_run run_encoder(external_encoder encoder, const std::string& input, const std::string& output) {
    const invocation call = invocation_for(encoder, input, output);
    encoder_run run;
    run.name = call.argv.front();
    run.command = call.shown;
    run.seconds = run_timed(call);
    const std::vector<uint8_t> stream = host::read_whole_file(output, run.name + "'s stream");
    check_settings(stream, run.name);
    run.stream_size = stream.size();
    return run;
}

} // namespace brimlet::bench
