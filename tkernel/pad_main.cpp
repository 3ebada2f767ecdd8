// brimlet-tkernel-pad IN OUT SIZE [--seed N]: pads a test kernel to SIZE
// bytes with kernel-like data and sets its length word to match.
#include <cstdint>
#include <string>

#include "boot/layout.h"
#include "host/files.h"
#include "host/options.h"
#include "tkernel/pad.h"
#include "tkernel/report.h"

using namespace brimlet::tkernel;
namespace host = brimlet::host;

namespace {

const char* const program = "brimlet-tkernel-pad";

// The limit and the default seed come from the constants the code uses, so the text follows when
// they change.
std::string usage() {
    return "Usage: " + std::string(program) + " IN OUT SIZE [--seed N]\n"
           "\n"
           "Pads the test kernel IN to SIZE bytes (at most " + std::to_string(brimlet::max_kernel_size) +
           ") with\n"
           "kernel-like data, sets its length word to SIZE and writes it to OUT, which\n"
           "appears only once it is complete.  SIZE and N in decimal or 0x hexadecimal.\n"
           "\n"
           "      --seed N   seed of the padding (default " + std::to_string(default_pad_seed) + ")\n"
           "  -h, --help     this text\n"
           "      --version  the version\n"
           "\n"
           "Exit status: 0 written, 1 failed, 2 wrong command line.\n";
}

// Reads and pads everything in memory before the output object exists, so a bad option, SIZE or IN
// throws before OUT is involved.
int pad(int argc, char** argv) {
    uint64_t seed = default_pad_seed;
    host::command_line line(program, usage());
    // The lambda writes through a reference to seed, which keeps its default if the option is not
    // given.
    line.value("seed", 0, [&seed](const std::string& v) { seed = host::parse_number("--seed", v, 0, UINT64_MAX); });
    const std::vector<std::string> arguments = line.parse(argc, argv);
    if (arguments.size() != 3)
        throw host::usage_error("expected three arguments, IN, OUT and SIZE (see --help)");
    // Checks only the fixed limits; whether SIZE is large enough for this kernel is left to
    // pad_kernel, which knows its length.
    const uint64_t size = host::parse_number("SIZE", arguments[2], 1, brimlet::max_kernel_size);
    const std::vector<uint8_t> padded = pad_kernel(read_kernel_file(arguments[0]), size, seed);
    brimlet::host::staged_file output(arguments[1]);
    output.write(padded);
    // Must follow the last write, since OUT is to appear only when complete.
    output.commit();
    return 0;
}

} // namespace

// pad returns only 0 and reports failures by throwing, so the other exit statuses depend on this
// wrapper.
int main(int argc, char** argv) {
    return host::guarded_main(program, [&] { return pad(argc, argv); });
}
