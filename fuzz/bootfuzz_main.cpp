// brimlet-bootfuzz: boots real images with damaged LZMA streams on the
// guarded emulated board and counts how the boots end.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/campaign.h"
#include "image/files.h"

namespace fuzz = brimlet::fuzz;

namespace {

const char usage[] =
    "usage: brimlet-bootfuzz [options]\n"
    "\n"
    "Builds boot images with the real loader, damages their LZMA streams (bit\n"
    "flips, byte runs, replaced tails, cut or lengthened streams, properties,\n"
    "declared and dictionary sizes) and boots each on the emulated board with\n"
    "every load and store checked.  Each boot must hand off with the good\n"
    "transcript or halt with the exact transcript of its halt, as the same\n"
    "decoder built for the host predicts; anything else is a failure, listed\n"
    "with what replays it.\n"
    "\n"
    "options:\n"
    "  --boots N      boots to run (default 1000)\n"
    "  --seed S       campaign seed (default 1)\n"
    "  --first I      index of the first boot (default 0); with --boots 1,\n"
    "                 replays one boot of a campaign\n"
    "  --jobs J       boots at a time (default: the number of processors)\n"
    "  --kernel FILE  a flat kernel to fuzz, instead of the test kernel as\n"
    "                 built and padded to 4 KiB and 12 KiB; may be repeated\n"
    "  --build DIR    the build's output directory (default: this program's)\n"
    "  --list         one line per boot: index, kernel, end, mutation\n"
    "  --help         this text\n"
    "\n"
    "exit status: 0 no failure, 1 failures, 2 bad usage or set-up\n";

// The test kernel as built and padded to a few KiB.
const std::vector<uint32_t> default_padded_sizes = {4096, 12288};

struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

uint64_t parse_count(const std::string& text, const std::string& option) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || errno != 0 || *end != '\0')
        throw usage_error(option + ": not a number: '" + text + "'");
    return value;
}

struct options {
    fuzz::campaign_options campaign;
    std::vector<std::string> kernels;
    std::string build;
    bool list = false;
    bool help = false;
};

std::string own_directory() {
    std::vector<char> path(4096);
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return ".";
    const std::string self(path.data(), static_cast<size_t>(length));
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

options parse_options(int argc, char** argv) {
    options o;
    o.campaign.jobs = std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw usage_error(arg + ": missing value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--boots") {
            o.campaign.boots = parse_count(value(), arg);
        } else if (arg == "--seed") {
            o.campaign.seed = parse_count(value(), arg);
        } else if (arg == "--first") {
            o.campaign.first = parse_count(value(), arg);
        } else if (arg == "--jobs") {
            const uint64_t jobs = parse_count(value(), arg);
            if (jobs == 0 || jobs > 1024)
                throw usage_error("--jobs: takes 1 to 1024");
            o.campaign.jobs = static_cast<unsigned>(jobs);
        } else if (arg == "--kernel") {
            o.kernels.push_back(value());
        } else if (arg == "--build") {
            o.build = value();
        } else if (arg == "--list") {
            o.list = true;
        } else {
            throw usage_error("unknown argument " + arg + " (see --help)");
        }
    }
    if (o.campaign.boots == 0)
        throw usage_error("--boots: at least one boot");
    if (o.build.empty())
        o.build = own_directory();
    return o;
}

std::vector<std::pair<std::string, fuzz::bytes>> kernels_of(const options& o) {
    if (o.kernels.empty())
        return fuzz::test_kernels(o.build, default_padded_sizes);
    std::vector<std::pair<std::string, fuzz::bytes>> kernels;
    for (const std::string& path : o.kernels) {
        try {
            kernels.emplace_back(path, brimlet::image::read_kernel(path));
        } catch (const std::exception& e) {
            throw fuzz::fuzz_error(e.what());
        }
    }
    return kernels;
}

int run(const options& o) {
    const auto kernels = kernels_of(o);
    std::fprintf(stderr, "brimlet-bootfuzz: building images for %zu kernels\n", kernels.size());
    // Lengthened streams: up to 256 bytes behind the longest stream.
    fuzz::image_store store(fuzz::build_inputs_in(o.build), kernels, 256);
    for (size_t k = 0; k < store.kernel_count(); ++k)
        std::fprintf(stderr, "  %s: %zu bytes, stream %zu bytes\n", store.base(k).name.c_str(),
                     store.base(k).kernel.size(), store.base(k).stream.size());

    uint64_t next_report = 0;
    auto progress = [&](const fuzz::campaign_tally& t) {
        if (t.boots < next_report && t.boots < o.campaign.boots)
            return;
        next_report = t.boots + std::max<uint64_t>(o.campaign.boots / 20, 1);
        std::fprintf(stderr, "  %llu of %llu boots, %llu failures, %.1f boots/s\n",
                     (unsigned long long)t.boots, (unsigned long long)o.campaign.boots,
                     (unsigned long long)t.count(fuzz::boot_end::failure),
                     t.wall_seconds > 0 ? double(t.boots) / t.wall_seconds : 0.0);
    };
    auto listener = [&](const fuzz::boot_case& c, const fuzz::boot_verdict& v) {
        if (!o.list)
            return;
        std::printf("%llu %s: %s%s%s: %s\n", (unsigned long long)c.index, store.base(c.kernel).name.c_str(),
                    fuzz::boot_end_name(v.end), v.end == fuzz::boot_end::failure ? " " : "",
                    v.end == fuzz::boot_end::failure ? fuzz::failure_kind_name(v.failure) : "",
                    c.mutation.c_str());
    };
    const fuzz::campaign_tally tally = fuzz::run_campaign(store, o.campaign, progress, listener);
    fuzz::print_tally(stdout, tally, o.campaign);
    return tally.failures.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const options o = parse_options(argc, argv);
        if (o.help) {
            std::fputs(usage, stdout);
            return 0;
        }
        return run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brimlet-bootfuzz: %s\n", e.what());
        return 2;
    }
}
