// brimlet-bootfuzz: boots real images with damaged LZMA streams on the
// guarded emulated board and counts how the boots end.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/campaign.h"
#include "host/files.h"
#include "host/options.h"

namespace fuzz = brimlet::fuzz;
namespace host = brimlet::host;

namespace {

const char* const program = "brimlet-bootfuzz";

// Exit statuses beyond the shared ones.
constexpr int exit_failures_found = 3;

const char usage[] =
    "Usage: brimlet-bootfuzz [options]\n"
    "\n"
    "Builds boot images with the real loader, damages their LZMA streams (bit\n"
    "flips, byte runs, replaced tails, cut or lengthened streams, properties,\n"
    "declared and dictionary sizes) and boots each on the emulated board with\n"
    "every load and store checked.  Each boot must hand off with the good\n"
    "transcript or halt with the exact transcript of its halt, as the same\n"
    "decoder built for the host predicts; anything else is a failure, listed\n"
    "with what replays it.\n"
    "\n"
    "Options (numbers in decimal or 0x hexadecimal):\n"
    "  --boots N      boots to run (default 1000)\n"
    "  --seed S       campaign seed (default 1)\n"
    "  --first I      index of the first boot (default 0); with --boots 1,\n"
    "                 replays one boot of a campaign\n"
    "  --jobs J       boots at a time (default: the number of processors)\n"
    "  --kernel FILE  a flat kernel to fuzz, instead of the test kernel as\n"
    "                 built and padded to 4 KiB and 12 KiB; may be repeated\n"
    "  --build DIR    the build's output directory (default: this program's)\n"
    "  --list         one line per boot: index, kernel, end, mutation\n"
    "  -h, --help     this text\n"
    "      --version  the version\n"
    "\n"
    "Exit status: 0 no failure, 1 bad set-up (kernel, build directory), 2 wrong\n"
    "command line, 3 failures found.\n";

// The test kernel as built and padded to a few KiB.
const std::vector<uint32_t> default_padded_sizes = {4096, 12288};

// An empty kernels stands for the test kernels and an empty build for this program's own
// directory; kernels_of settles the first, parse_options the second.
struct options {
    fuzz::campaign_options campaign;
    std::vector<std::string> kernels;
    std::string build;
    bool list = false;
};

// Resolves the running program's path through /proc, so /out/brimlet-bootfuzz gives /out whatever
// the current directory is. Falls back to the current directory when the link cannot be read.
std::string own_directory() {
    std::vector<char> path(4096);
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return ".";
    // readlink writes no terminating zero, so the string is built from the length it returned.
    const std::string self(path.data(), static_cast<size_t>(length));
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

// The handlers write straight into o through references, so o must outlive the parse. The jobs
// default is set before parsing so that --jobs can override it; the build directory is filled in
// afterwards, once it is known that --build gave none.
options parse_options(int argc, char** argv) {
    options o;
    // hardware_concurrency may return 0 when the number is not known, and at least one job is
    // needed.
    o.campaign.jobs = std::max(1u, std::thread::hardware_concurrency());
    host::command_line line(program, usage);
    line.value("boots", 0, [&o](const std::string& v) { o.campaign.boots = host::parse_number("--boots", v, 1, UINT64_MAX); })
        .value("seed", 0, [&o](const std::string& v) { o.campaign.seed = host::parse_number("--seed", v, 0, UINT64_MAX); })
        .value("first", 0, [&o](const std::string& v) { o.campaign.first = host::parse_number("--first", v, 0, UINT64_MAX); })
        .value("jobs", 0, [&o](const std::string& v) {
            // The upper bound of 1024 keeps the narrowing cast lossless.
            o.campaign.jobs = static_cast<unsigned>(host::parse_number("--jobs", v, 1, 1024));
        })
        .value("kernel", 0, [&o](const std::string& v) { o.kernels.push_back(v); })
        .value("build", 0, o.build)
        .flag("list", 0, o.list);
    const std::vector<std::string> arguments = line.parse(argc, argv);
    if (!arguments.empty())
        throw host::usage_error("unexpected argument '" + arguments.front() + "' (see --help)");
    if (o.build.empty())
        o.build = own_directory();
    return o;
}

// Files given with --kernel replace the test kernels, and their paths serve as the names in
// reports.
std::vector<std::pair<std::string, fuzz::bytes>> kernels_of(const options& o) {
    if (o.kernels.empty())
        return fuzz::test_kernels(o.build, default_padded_sizes);
    std::vector<std::pair<std::string, fuzz::bytes>> kernels;
    for (const std::string& path : o.kernels)
        kernels.emplace_back(path, brimlet::host::read_kernel(path));
    return kernels;
}

// Builds the images first, since the campaign and the listener work on the store. Set-up errors
// leave as exceptions, so the value returned tells only whether failures were found.
int run(const options& o) {
    const auto kernels = kernels_of(o);
    std::fprintf(stderr, "brimlet-bootfuzz: building images for %zu kernels\n", kernels.size());
    // Lengthened streams: up to 256 bytes behind the longest stream.
    fuzz::image_store store(fuzz::build_inputs_in(o.build), kernels, 256);
    for (size_t k = 0; k < store.kernel_count(); ++k)
        std::fprintf(stderr, "  %s: %zu bytes, stream %zu bytes\n", store.base(k).name.c_str(),
                     store.base(k).kernel.size(), store.base(k).stream.size());

    uint64_t next_report = 0;
    // Prints on the first call, then about every twentieth of the campaign: with 1000 boots, a
    // report at 50 makes the next due at 100. Below 20 boots the quotient is 0 and the step
    // becomes 1. Once t.boots reaches the campaign's total it prints whatever next_report says.
    auto progress = [&](const fuzz::campaign_tally& t) {
        if (t.boots < next_report && t.boots < o.campaign.boots)
            return;
        next_report = t.boots + std::max<uint64_t>(o.campaign.boots / 20, 1);
        std::fprintf(stderr, "  %llu of %llu boots, %llu failures, %.1f boots/s\n",
                     (unsigned long long)t.boots, (unsigned long long)o.campaign.boots,
                     (unsigned long long)t.count(fuzz::boot_end::failure),
                     t.wall_seconds > 0 ? double(t.boots) / t.wall_seconds : 0.0);
    };
    // Writes to standard output while progress goes to standard error, so a redirected list holds
    // no progress lines. The failure kind is printed only when the end is failure.
    auto listener = [&](const fuzz::boot_case& c, const fuzz::boot_verdict& v) {
        if (!o.list)
            return;
        std::printf("%llu %s: %s%s%s: %s\n", (unsigned long long)c.index, store.base(c.kernel).name.c_str(),
                    fuzz::boot_end_name(v.end), v.end == fuzz::boot_end::failure ? " " : "",
                    v.end == fuzz::boot_end::failure ? fuzz::failure_kind_name(v.failure) : "",
                    c.mutation.c_str());
    };
    // Both callbacks hold references to locals of this function, so they must not be called after
    // it returns.
    const fuzz::campaign_tally tally = fuzz::run_campaign(store, o.campaign, progress, listener);
    fuzz::print_tally(stdout, tally, o.campaign);
    return tally.failures.empty() ? 0 : exit_failures_found;
}

} // namespace

int main(int argc, char** argv) {
    // Parsing happens inside the lambda so that a usage error thrown there reaches guarded_main
    // just like an error from the run.
    return host::guarded_main(program, [&] { return run(parse_options(argc, argv)); });
}
