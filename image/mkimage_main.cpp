// brimlet-mkimage: builds the boot image from a kernel (or a ready stream)
// and the loader.
#include <cstdio>
#include <string>

#include "boot/layout.h"
#include "host/format.h"
#include "host/interrupt.h"
#include "host/options.h"
#include "image/image_build.h"
#include "image/progress.h"
#include "loader/stream_header.h"

using namespace brimlet::image;
namespace host = brimlet::host;

namespace {

const char* const program = "brimlet-mkimage";

// The arguments follow the order of the placeholders: program twice, the load address, the kernel
// size limit, the highest properties value, then the default one. A placeholder added to the text
// needs its argument at the same position in this list.
std::string usage() {
    return host::format(
        "Usage: %s --kernel FILE --output FILE --loader FILE --loader-script FILE\n"
        "       --wrap-script FILE [--cross-compile PREFIX] [--keep DIR]\n"
        "       [--verbose] [--quiet]\n"
        "   or: %s --stream FILE --output FILE ... (the same options)\n"
        "\n"
        "Compresses the kernel into an LZMA stream, links the loader with it, dumps\n"
        "the raw image loader.bin and wraps that as the ELF image file that the boot\n"
        "monitor loads and enters at 0x%08X.  With --stream, a stream made\n"
        "elsewhere takes the compressed kernel's place, byte for byte.\n"
        "\n"
        "  -k, --kernel FILE           flat kernel image, 1 to %u bytes\n"
        "      --stream FILE           a ready LZMA stream instead of the kernel\n"
        "  -o, --output FILE           image file; written only once it is complete\n"
        "  -l, --loader FILE           the loader as one relocatable object\n"
        "  -L, --loader-script FILE    the loader's link script\n"
        "  -w, --wrap-script FILE      the image file's link script\n"
        "  -c, --cross-compile PREFIX  prefix of objcopy and ld (default mipsel-linux-gnu-)\n"
        "      --keep DIR              keep the intermediate files (stream.lzma, stream.o,\n"
        "                              loader.elf, loader.bin, loader_bin.o) in DIR\n"
        "      --verbose               show each objcopy and ld command before it runs\n"
        "      --quiet                 no progress lines; errors and the summary still print\n"
        "      --test-properties N     for testing only: encode with LZMA properties N\n"
        "                              (0..%u) instead of 0x%02X; not with --stream\n"
        "      --test-truncate-stream N\n"
        "                              for testing only: drop the stream's last N bytes\n"
        "  -h, --help                  this text\n"
        "      --version               the version\n"
        "\n"
        "Exit status: 0 image written, 1 failed, 2 wrong command line; interrupted, it\n"
        "removes its temporary files and ends by the signal.\n",
        program, program, brimlet::kernel_load_address, brimlet::max_kernel_size,
        brimlet::properties_limit - 1, brimlet::image_properties);
}

// What the command line yields. The request goes to build_image as it is, while the two flags stay
// in this program: quiet decides whether a progress callback is passed, properties_given serves
// check_inputs.
struct settings {
    image_request request;
    bool quiet = false;
    bool properties_given = false;
};

// One source of the stream, and every other input.
void check_inputs(const settings& s) {
    const image_request& r = s.request;
    // An empty string stands for an option not given, so --kernel with an empty value counts as
    // absent here.
    if (!r.kernel.empty() && !r.stream.empty())
        throw host::usage_error("--kernel and --stream: give one of the two");
    // Every value from 0 to 224 is a legal properties byte, so none could mean "absent". The
    // separate flag records that the option was used, even when it repeats the default 0x6D.
    if (!r.stream.empty() && s.properties_given)
        throw host::usage_error("--test-properties needs a kernel to compress, not --stream");
    // --cross-compile and --keep are left out because a build can do without them.
    const bool others_missing = r.output.empty() || r.loader_object.empty() || r.loader_script.empty() ||
                                r.wrap_script.empty();
    if (!r.stream.empty() && others_missing)
        throw host::usage_error("--stream, --output, --loader, --loader-script and --wrap-script are all needed");
    // A command line with neither source ends here too, so it is told to give --kernel rather than
    // --stream.
    if (r.stream.empty() && (r.kernel.empty() || others_missing))
        throw host::usage_error("--kernel, --output, --loader, --loader-script and --wrap-script are all needed");
}

// Binds the options to the fields of s, parses, then checks the combination. The bindings and
// lambdas refer to the local s, so parsing has to be over before s is returned.
settings parse_arguments(int argc, char** argv) {
    settings s;
    image_request& r = s.request;
    host::command_line line(program, usage());
    line.value("kernel", 'k', r.kernel)
        .value("stream", 0, r.stream)
        .value("output", 'o', r.output)
        .value("loader", 'l', r.loader_object)
        .value("loader-script", 'L', r.loader_script)
        .value("wrap-script", 'w', r.wrap_script)
        .value("cross-compile", 'c', r.cross_compile)
        .value("keep", 0, r.keep_directory)
        .flag("verbose", 0, r.verbose)
        .flag("quiet", 0, s.quiet)
        .value("test-properties", 0, [&s, &r](const std::string& v) {
            s.properties_given = true;
            // The range passed to parse_number ends at 224, so narrowing to one byte loses
            // nothing.
            r.properties = static_cast<uint8_t>(
                host::parse_number("--test-properties", v, 0, brimlet::properties_limit - 1));
        })
        .value("test-truncate-stream", 0, [&r](const std::string& v) {
            r.test_truncate_stream =
                static_cast<uint32_t>(host::parse_number("--test-truncate-stream", v, 0, UINT32_MAX));
        });
    const std::vector<std::string> arguments = line.parse(argc, argv);
    // Tested before check_inputs, so a stray word is reported ahead of missing options: "vmlinux
    // --output a" complains about vmlinux, not about the absent --kernel. Only the first such word
    // is named.
    if (!arguments.empty())
        throw host::usage_error("unexpected argument '" + arguments.front() +
                                "'; every input is given by an option");
    check_inputs(s);
    return s;
}

int build(int argc, char** argv) {
    // A wrong command line throws here, before interrupts are caught and before build_image
    // starts.
    const settings s = parse_arguments(argc, argv);
    host::catch_interrupts();
    image_summary summary;
    if (s.quiet) {
        summary = build_image(s.request, nullptr);
    } else {
        // Its line ends here, also on the way out with an error.
        percent_progress progress("Compressing kernel");
        // progress is captured by reference, so it must outlive the build_image call. Leaving this
        // block runs its destructor, which ends the terminal line before the summary is printed.
        summary = build_image(s.request, [&](uint64_t done, uint64_t total) {
            progress.report(done, total);
        });
    }
    // Reached only when build_image returned without throwing. It prints with --quiet too, and to
    // stdout, apart from the progress on stderr.
    print_summary(stdout, summary);
    return 0;
}

} // namespace

// build returns nothing but 0 and reports trouble by throwing, so the other exit statuses in the
// usage text are left to guarded_main.
int main(int argc, char** argv) {
    return host::guarded_main(program, [&] { return build(argc, argv); });
}
