// brimlet-mkimage: builds the boot image from a kernel and the loader.
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <new>

#include "image/build_error.h"
#include "image/image_build.h"
#include "image/progress.h"

using namespace brimlet::image;

namespace {

const char* const program = "brimlet-mkimage";

void print_usage(std::FILE* out) {
    std::fprintf(out,
        "Usage: %s --kernel FILE --output FILE --loader FILE --loader-script FILE\n"
        "       --wrap-script FILE [--cross-compile PREFIX] [--keep DIR]\n"
        "\n"
        "Compresses the kernel into an LZMA stream, links the loader with it, dumps\n"
        "the raw image loader.bin and wraps that as the ELF image file that the boot\n"
        "monitor loads and enters at 0x%08X.\n"
        "\n"
        "  -k, --kernel FILE           flat kernel image, 1 to %u bytes\n"
        "  -o, --output FILE           image file; written only once it is complete\n"
        "  -l, --loader FILE           the loader as one relocatable object\n"
        "  -L, --loader-script FILE    the loader's link script\n"
        "  -w, --wrap-script FILE      the image file's link script\n"
        "  -c, --cross-compile PREFIX  prefix of objcopy and ld (default mipsel-linux-gnu-)\n"
        "      --keep DIR              keep the intermediate files (stream.lzma, stream.o,\n"
        "                              loader.elf, loader.bin, loader_bin.o) in DIR\n"
        "      --test-properties N     for testing only: encode with LZMA properties N\n"
        "                              (0..224) instead of 0x%02X\n"
        "      --test-truncate-stream N\n"
        "                              for testing only: drop the stream's last N bytes\n"
        "  -h, --help                  this text\n",
        program, brimlet::kernel_load_address, brimlet::max_kernel_size, brimlet::image_properties);
}

[[noreturn]] void usage_error(const char* message) {
    std::fprintf(stderr, "%s: %s\n", program, message);
    std::fprintf(stderr, "Try '%s --help'.\n", program);
    std::exit(2);
}

enum long_only_option { option_keep = 256, option_test_properties, option_test_truncate };

image_request parse_arguments(int argc, char** argv) {
    static const option options[] = {
        {"kernel", required_argument, nullptr, 'k'},
        {"output", required_argument, nullptr, 'o'},
        {"loader", required_argument, nullptr, 'l'},
        {"loader-script", required_argument, nullptr, 'L'},
        {"wrap-script", required_argument, nullptr, 'w'},
        {"cross-compile", required_argument, nullptr, 'c'},
        {"keep", required_argument, nullptr, option_keep},
        {"test-properties", required_argument, nullptr, option_test_properties},
        {"test-truncate-stream", required_argument, nullptr, option_test_truncate},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    image_request request;
    int c;
    while ((c = getopt_long(argc, argv, "k:o:l:L:w:c:h", options, nullptr)) != -1) {
        switch (c) {
        case 'k': request.kernel = optarg; break;
        case 'o': request.output = optarg; break;
        case 'l': request.loader_object = optarg; break;
        case 'L': request.loader_script = optarg; break;
        case 'w': request.wrap_script = optarg; break;
        case 'c': request.cross_compile = optarg; break;
        case option_keep: request.keep_directory = optarg; break;
        case option_test_properties:
            if (!parse_properties(optarg, request.properties))
                usage_error("--test-properties takes a number from 0 to 224");
            break;
        case option_test_truncate: {
            char* end = nullptr;
            const unsigned long n = std::strtoul(optarg, &end, 10);
            if (*optarg == '\0' || *end != '\0' || n > 0xFFFFFFFFul)
                usage_error("--test-truncate-stream takes a byte count");
            request.test_truncate_stream = static_cast<uint32_t>(n);
            break;
        }
        case 'h': print_usage(stdout); std::exit(0);
        default: usage_error("unknown option");
        }
    }
    if (optind != argc)
        usage_error("unexpected argument; every input is given by an option");
    if (request.kernel.empty() || request.output.empty() || request.loader_object.empty() ||
        request.loader_script.empty() || request.wrap_script.empty())
        usage_error("--kernel, --output, --loader, --loader-script and --wrap-script are all needed");
    return request;
}

} // namespace

int main(int argc, char** argv) {
    image_request request = parse_arguments(argc, argv);
    try {
        image_summary summary;
        {
            // Its line ends here, also on the way out with an error.
            percent_progress progress("Compressing kernel");
            summary = build_image(request, [&](uint64_t done, uint64_t total) {
                progress.report(done, total);
            });
        }
        print_summary(stdout, summary);
    } catch (const build_error& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", program);
        return 1;
    }
    return 0;
}
