// brimlet-compress: the image build's compression step on its own.
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <new>

#include "boot/layout.h"
#include "image/build_error.h"
#include "image/files.h"
#include "image/lzma_encoder.h"
#include "image/progress.h"

using namespace brimlet::image;

namespace {

const char* const program = "brimlet-compress";

void print_usage(std::FILE* out) {
    std::fprintf(out,
        "Usage: %s [--test-properties N] KERNEL OUT.lzma\n"
        "\n"
        "Compresses KERNEL (1 to %u bytes) into the LZMA stream that the boot image\n"
        "carries: properties 0x%02X, a %u KiB dictionary, the exact length in the header,\n"
        "no end marker.  OUT.lzma is written only once it is complete.\n"
        "\n"
        "      --test-properties N  for testing only: encode with LZMA properties N\n"
        "                           (0..224) instead of 0x%02X\n"
        "  -h, --help               this text\n",
        program, brimlet::max_kernel_size, brimlet::image_properties,
        brimlet::image_dictionary_size / 1024, brimlet::image_properties);
}

[[noreturn]] void usage_error(const char* message) {
    std::fprintf(stderr, "%s: %s\n", program, message);
    std::fprintf(stderr, "Try '%s --help'.\n", program);
    std::exit(2);
}

void compress(const char* kernel_path, const char* stream_path, uint8_t properties) {
    std::vector<uint8_t> kernel = read_kernel(kernel_path);
    staged_file output(stream_path);
    std::vector<uint8_t> stream;
    {
        percent_progress progress("Compressing");
        stream = encode_lzma_alone(kernel, {properties, brimlet::image_dictionary_size},
                                   [&](uint64_t done, uint64_t total) { progress.report(done, total); });
    }
    output.write(stream);
    output.commit();
    std::printf("%s: %zu bytes -> %zu bytes (%.1f%%)\n", stream_path, kernel.size(), stream.size(),
                100.0 * double(stream.size()) / double(kernel.size()));
}

} // namespace

int main(int argc, char** argv) {
    static const option options[] = {
        {"test-properties", required_argument, nullptr, 'p'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    uint8_t properties = brimlet::image_properties;
    int c;
    while ((c = getopt_long(argc, argv, "h", options, nullptr)) != -1) {
        switch (c) {
        case 'p':
            if (!parse_properties(optarg, properties))
                usage_error("--test-properties takes a number from 0 to 224");
            break;
        case 'h': print_usage(stdout); return 0;
        default: usage_error("unknown option");
        }
    }
    if (argc - optind != 2)
        usage_error("expected KERNEL and OUT.lzma");
    try {
        compress(argv[optind], argv[optind + 1], properties);
    } catch (const build_error& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", program);
        return 1;
    }
    return 0;
}
