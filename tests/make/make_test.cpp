// The top-level make as users drive it: help and the README agree with the
// targets there are, names make or the shell would misread, the image as a
// real target, the job server of a parent make, output under -s and V=1, a
// missing cross tool, and the README's sample summary against a real run.
//
// make runs on the build that `make test` just finished (BRIMLET_BUILD),
// with a clean environment; images go to temporary folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/harness.h"

namespace make_test {
namespace {

using test_support::bytes;
using test_support::exists;
using test_support::read_file;
using test_support::lines_of;
using test_support::run_result;
using test_support::temp_dir;
using test_support::build_name;
using test_support::cross_prefix;

std::string source_dir() {
    char* here = ::getcwd(nullptr, 0);
    std::string dir = here;
    std::free(here);
    return dir;
}

// By the build folder's name as make takes it (O=), not its absolute path.
std::string test_kernel() { return build_name() + "/tkernel/kernel.bin"; }

// make in the source folder with none of the parent make's environment.
run_result make(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"env", "-u", "MAKEFLAGS", "-u", "MFLAGS", "-u", "MAKELEVEL",
                                     "make", "--no-print-directory", "O=" + build_name(),
                                     "CROSS_COMPILE=" + cross_prefix()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test_support::run(argv);
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string text_of(const std::string& path) {
    const bytes data = read_file(path);
    return std::string(data.begin(), data.end());
}

// The seven lines of an image summary, from its "Image:" line on, each
// with `indent` before it; fewer if there is none.
std::vector<std::string> summary_in(const std::string& text, const std::string& indent) {
    std::vector<std::string> summary;
    for (const std::string& line : lines_of(text)) {
        if (summary.empty() && !starts_with(line, indent + "Image:"))
            continue;
        summary.push_back(line.substr(std::min(indent.size(), line.size())));
        if (summary.size() == 7)
            break;
    }
    return summary;
}

void copy_file(const std::string& from, const std::string& to) {
    test_support::write_file(to, read_file(from));
}

// Now, to the file system's resolution, as make compares times.
void touch(const std::string& path) {
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0) << path;
}

struct help_entries {
    std::vector<std::string> targets;
    std::vector<std::string> variables;
};

// The first word of each entry under "Targets:" and "Variables:".
help_entries parse_help(const std::string& text) {
    help_entries entries;
    std::vector<std::string>* part = nullptr;
    for (const std::string& line : lines_of(text)) {
        if (line == "Targets:")
            part = &entries.targets;
        else if (line == "Variables:")
            part = &entries.variables;
        else if (line.empty() || line[0] != ' ')
            part = nullptr;
        else if (part && line.size() > 2 && line[2] != ' ')
            part->push_back(line.substr(2, line.find_first_of(" =", 2) - 2));
    }
    return entries;
}

TEST(MakeHelp, EveryTargetItNamesIsThereAndTheReadmeNamesThemAll) {
    const run_result help = make({"help"});
    ASSERT_EQ(help.exit_code, 0) << help.err;
    EXPECT_EQ(help.err, "");
    const help_entries entries = parse_help(help.out);
    ASSERT_GE(entries.targets.size(), 5u) << help.out;
    ASSERT_GE(entries.variables.size(), 5u) << help.out;

    const std::string readme = text_of("README.md");
    temp_dir dir;
    for (const std::string& target : entries.targets) {
        SCOPED_TRACE(target);
        const run_result plan =
            make({"-n", target, "KERNEL=" + test_kernel(), "IMAGE=" + (dir / "planned.elf")});
        EXPECT_EQ(plan.exit_code, 0) << plan.err;
        EXPECT_NE(readme.find("`make " + target), std::string::npos);
    }
    for (const std::string& variable : entries.variables) {
        SCOPED_TRACE(variable);
        EXPECT_NE(readme.find(variable + "="), std::string::npos);
    }
    EXPECT_FALSE(exists(dir / "planned.elf"));
}

// Names make cannot take are refused with one line that names the variable,
// before anything runs.
TEST(MakePaths, RefusesNamesMakeCannotTake) {
    const std::string assignments[] = {
        "O=a b", "O=a'b", "O=a$b", "O=a:b",
        "KERNEL=a b.bin", "KERNEL=a:b.bin", "KERNEL=k%.bin", "IMAGE=a;b.elf", "IMAGE_KEEP=keep dir",
    };
    for (const std::string& assignment : assignments) {
        SCOPED_TRACE(assignment);
        // The later KERNEL= wins.
        const run_result r = make({"image", "KERNEL=" + test_kernel(), assignment});
        EXPECT_EQ(r.exit_code, 2);
        const std::vector<std::string> err = lines_of(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_NE(err[0].find(assignment + ":"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A quote and a '$' in the kernel's and the image's names; the image as a
// target of its own, remade when its kernel changed or its kept files are
// wanted; and the same kernel gives the same bytes.
TEST(MakeImage, QuotedNamesRebuildOnlyWhenNeededAndSameKernelSameImage) {
    temp_dir dir;
    const std::string odd_kernel = dir / "k'1$HOME.bin";
    const std::string plain_kernel = dir / "kernel.bin";
    const std::string image = dir / "i'$x\"y.elf";
    const std::string plain_image = dir / "plain.elf";
    copy_file(test_kernel(), odd_kernel);
    copy_file(test_kernel(), plain_kernel);

    const auto build = [&](const std::string& k, const std::string& i,
                           std::vector<std::string> more = {}) {
        std::vector<std::string> arguments = {"image", "KERNEL=" + k, "IMAGE=" + i};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return make(arguments);
    };
    const std::string nothing_to_do = "Nothing to be done for 'image'";

    run_result r = build(odd_kernel, image);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Image:        " + image + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(" + odd_kernel + ")"), std::string::npos) << r.out;
    const bytes first = read_file(image);

    r = build(odd_kernel, image);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(nothing_to_do), std::string::npos) << r.out;

    touch(odd_kernel);
    r = build(odd_kernel, image);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Image:"), std::string::npos) << r.out;

    const std::string keep = dir / "keep$'dir";
    r = build(odd_kernel, image, {"IMAGE_KEEP=" + keep});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(exists(keep + "/loader.elf"));
    r = build(odd_kernel, image, {"IMAGE_KEEP=" + keep});
    EXPECT_NE(r.out.find(nothing_to_do), std::string::npos) << r.out;

    r = build(plain_kernel, plain_image);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(plain_image), first);
    EXPECT_EQ(read_file(image), first);
}

// A kernel make has no file for is the tool's to report, every time.
TEST(MakeImage, MissingKernelIsReportedByTheTool) {
    temp_dir dir;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const run_result r = make({"image", "KERNEL=" + (dir / "none.bin"), "IMAGE=" + (dir / "x.elf")});
        EXPECT_NE(r.exit_code, 0);
        EXPECT_NE(r.err.find("brimlet-mkimage: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("none.bin"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(exists(dir / "x.elf"));
}

TEST(MakeImage, MissingCrossToolIsNamedFirst) {
    temp_dir dir;
    const run_result r = make({"image", "KERNEL=" + test_kernel(), "IMAGE=" + (dir / "x.elf"),
                               "CROSS_COMPILE=nosuch-"});
    EXPECT_NE(r.exit_code, 0);
    const std::vector<std::string> err = lines_of(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_NE(err[0].find("nosuch-g++"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Compressing"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir / "x.elf"));
}

// -s: the summary and nothing else.  V=1: the tool's own ld and objcopy
// runs too.
TEST(MakeImage, SilentShowsOnlyTheSummaryAndVerboseShowsTheToolsCommands) {
    temp_dir dir;
    run_result r = make({"-s", "image", "KERNEL=" + test_kernel(), "IMAGE=" + (dir / "s.elf")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = lines_of(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(starts_with(out.front(), "Image:")) << r.out;
    EXPECT_TRUE(starts_with(out.back(), "Image file:")) << r.out;
    EXPECT_EQ(out.size(), 7u) << r.out;

    r = make({"V=1", "image", "KERNEL=" + test_kernel(), "IMAGE=" + (dir / "v.elf")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find("brimlet-mkimage --verbose"), std::string::npos) << all;
    EXPECT_NE(all.find(cross_prefix() + "ld "), std::string::npos) << all;
    EXPECT_NE(all.find(cross_prefix() + "objcopy "), std::string::npos) << all;
}

// Under a parent make with a job server this make takes the parent's jobs
// rather than forcing its own count.
TEST(MakeJobs, KeepsAParentMakesJobServer) {
    temp_dir dir;
    std::ofstream(dir / "parent.mk") << "all:\n\t+$(MAKE) --no-print-directory -C '" << source_dir()
                                      << "' O=" << build_name() << " help\n";
    const run_result r = test_support::run({"env", "-u", "MAKEFLAGS", "-u", "MFLAGS", "-u", "MAKELEVEL",
                                          "make", "-j2", "--no-print-directory", "-f", dir / "parent.mk"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("jobserver"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Targets:"), std::string::npos) << r.out;
}

// The summary the README shows for its example is what that command prints.
TEST(MakeReadme, SampleSummaryIsARealRun) {
    const std::string readme = text_of("README.md");
    ASSERT_NE(readme.find("    make image KERNEL=build/demo/kernel.bin\n"), std::string::npos);
    const std::vector<std::string> shown = summary_in(readme, "    ");
    ASSERT_EQ(shown.size(), 7u) << "no sample summary in README.md";

    temp_dir dir;
    const std::string kernel = build_name() + "/demo/kernel.bin";
    const run_result r = make({"image", "KERNEL=" + kernel, "IMAGE=" + (dir / "brimlet.elf")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> printed = summary_in(r.out, "");
    ASSERT_EQ(printed.size(), 7u) << r.out;
    // As the README's command names them: the default image, in build/.
    printed[0] = "Image:        build/brimlet.elf";
    const size_t at = printed[1].find("(" + kernel + ")");
    if (at != std::string::npos)
        printed[1].replace(at, kernel.size() + 2, "(build/demo/kernel.bin)");
    std::string block;
    for (const std::string& line : printed)
        block += "    " + line + "\n";
    EXPECT_EQ(shown, printed) << "README.md's sample summary is stale; a real run prints:\n" << block;
}

} // namespace
} // namespace make_test
