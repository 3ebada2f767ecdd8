// brimlet-compress: the image build's compression step on its own.
#include <cstdio>
#include <memory>
#include <string>

#include "boot/layout.h"
#include "host/files.h"
#include "host/format.h"
#include "host/interrupt.h"
#include "host/options.h"
#include "image/lzma_encoder.h"
#include "image/progress.h"
#include "loader/stream_header.h"

using namespace brimlet::image;
namespace host = brimlet::host;

namespace {

const char* const program = "brimlet-compress";

std::string usage() {
    // The range shown ends at properties_limit - 1, the same bound run() gives to parse_number, so
    // the help and the parser agree.
    return host::format(
        "Usage: %s [--test-properties N] KERNEL OUT.lzma\n"
        "\n"
        "Compresses KERNEL (1 to %u bytes) into the LZMA stream that the boot image\n"
        "carries: properties 0x%02X, a %u KiB dictionary, the exact length in the header,\n"
        "no end marker.  OUT.lzma is written only once it is complete.  KERNEL - reads\n"
        "standard input, OUT.lzma - writes the stream to standard output (and the\n"
        "summary line to stderr).\n"
        "\n"
        "      --test-properties N  for testing only: encode with LZMA properties N\n"
        "                           (0..%u) instead of 0x%02X\n"
        "  -h, --help               this text\n"
        "      --version            the version\n"
        "\n"
        "Exit status: 0 stream written, 1 failed, 2 wrong command line.\n",
        program, brimlet::max_kernel_size, brimlet::image_properties,
        brimlet::image_dictionary_size / 1024, brimlet::properties_limit - 1, brimlet::image_properties);
}

const std::string standard_stream = "-";

// The whole kernel is read and the whole stream built in memory, so the destination gets nothing
// until the encoder has succeeded.
void compress(const std::string& kernel_path, const std::string& stream_path, uint8_t properties) {
    const std::vector<uint8_t> kernel =
        kernel_path == standard_stream ? host::read_kernel_from_stdin() : host::read_kernel(kernel_path);
    const bool to_stdout = stream_path == standard_stream;
    // Stays null when the stream goes to standard output; only the named-file branch below
    // dereferences it. It is made before the encoding, so a path that cannot be staged fails ahead
    // of the long step.
    std::unique_ptr<host::staged_file> output;
    if (!to_stdout)
        output = std::make_unique<host::staged_file>(stream_path);
    std::vector<uint8_t> stream;
    {
        // The inner block ends the progress object's lifetime before the stream or the summary is
        // written.
        percent_progress progress("Compressing");
        stream = encode_lzma_alone(kernel, {properties, brimlet::image_dictionary_size},
                                   [&](uint64_t done, uint64_t total) { progress.report(done, total); });
    }
    // Catches an interrupt that came after the encoder's last poll, while OUT.lzma is uncommitted
    // and standard output has received nothing.
    host::check_interrupt();
    if (to_stdout) {
        host::write_standard_output(stream);
    } else {
        output->write(stream);
        output->commit();
    }
    // The summary must not mix with a stream on stdout.
    std::fprintf(to_stdout ? stderr : stdout, "%s: %zu bytes -> %zu bytes (%.1f%%)\n",
                 to_stdout ? "standard output" : stream_path.c_str(), kernel.size(), stream.size(),
                 100.0 * double(stream.size()) / double(kernel.size()));
}

int run(int argc, char** argv) {
    uint8_t properties = brimlet::image_properties;
    host::command_line line(program, usage());
    // The handler stores through a reference, so properties keeps its default unless parse() meets
    // the option; compress() must come after parse().
    line.value("test-properties", 0, [&properties](const std::string& v) {
        properties =
            static_cast<uint8_t>(host::parse_number("--test-properties", v, 0, brimlet::properties_limit - 1));
    });
    const std::vector<std::string> arguments = line.parse(argc, argv);
    if (arguments.size() != 2)
        throw host::usage_error("expected two arguments, KERNEL and OUT.lzma (see --help)");
    // From here on an interrupt is acted on where the code polls for it: in the encoder's progress
    // callback and before the output step in compress().
    host::catch_interrupts();
    compress(arguments[0], arguments[1], properties);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Nothing in this tool catches exceptions, so a usage_error or a failed step passes through
    // run() to guarded_main.
    return host::guarded_main(program, [&] { return run(argc, argv); });
}
