// The tools under bad input: each case must end with a clear message, a
// non-zero exit and nothing new on disk; an older image stays as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "boot/layout.h"
#include "tests/support/harness.h"

namespace image_test {

using namespace test_support;

namespace {

// in/ holds the inputs, out/ the output directory with an image from an
// earlier build, tmp/ is the tools' TMPDIR.
struct fixture {
    // Must stay the first member: the paths below are initialised from it, in the order of
    // declaration.
    temp_dir dir;
    std::string in = dir / "in";
    std::string out = dir / "out";
    std::string tmp = dir / "tmp";
    std::string kernel = in + "/kernel.bin";
    std::string output = out + "/image.elf";
    const bytes previous_image = bytes{'o', 'l', 'd'};

    fixture() {
        // The umask can take bits away from mkdir's mode but not from chmod's, hence the separate
        // chmod for tmp/.
        for (const std::string& d : {in, out, tmp})
            ::mkdir(d.c_str(), 0777);
        ::chmod(tmp.c_str(), 0777);
        write_file(kernel, random_bytes(4096, 1));
        write_file(output, previous_image);
    }

    // Returns the argument vector itself, not a command line, so paths need no quoting. The
    // defaults make a run that differs from a good one only in what the case changes.
    std::vector<std::string> mkimage(const std::string& kernel_path, const std::string& output_path,
                                     const std::string& prefix = cross_prefix(),
                                     const std::string& loader = stub_loader()) const {
        return {mkimage_tool(), "--kernel", kernel_path, "--output", output_path, "--loader", loader,
                "--loader-script", loader_script(), "--wrap-script", wrap_script(),
                "--cross-compile", prefix};
    }

    // Stand-ins for the cross tools: `ld_body` runs for the wrapping link
    // only (the one with max-page-size), everything else is the real tool.
    std::string fake_tools(const std::string& objcopy_body, const std::string& ld_body) const {
        // The tools append their program's name to the prefix, so this one leads them to
        // in/fake-objcopy and in/fake-ld.
        const std::string prefix = in + "/fake-";
        // The body goes directly in front of "exec", so unless it is empty it must end with a
        // newline. An empty body makes the script a plain pass-through.
        write_script(prefix + "objcopy", objcopy_body + "exec " + cross_prefix() + "objcopy \"$@\"\n");
        // The loop finds the output path for `ld_body` to use as $out: "-o" sets next, and the
        // following argument is then stored and next cleared. If the body does not exit, the real
        // linker still runs with the same arguments.
        write_script(prefix + "ld",
                     "wrap= out= next=\n"
                     "for a in \"$@\"; do\n"
                     "  [ -n \"$next\" ] && out=$a\n"
                     "  next=; [ \"$a\" = -o ] && next=1\n"
                     "  [ \"$a\" = max-page-size=0x1000 ] && wrap=1\n"
                     "done\n"
                     "if [ -n \"$wrap\" ]; then " + ld_body + "; fi\n"
                     "exec " + cross_prefix() + "ld \"$@\"\n");
        return prefix;
    }

    static void write_script(const std::string& path, const std::string& body) {
        std::string text = "#!/bin/sh\n" + body;
        write_file(path, bytes(text.begin(), text.end()));
        ::chmod(path.c_str(), 0755);
    }
};

struct bad_input_case {
    const char* name;
    // Prepares the fixture and returns the command.
    std::function<std::vector<std::string>(fixture&, run_options&)> prepare;
    // Messages are split around the temporary directory's path, which differs from run to run.
    std::vector<std::string> messages; // each must appear in stderr
};

const std::string big = std::to_string(brimlet::max_kernel_size + 1);

const bad_input_case cases[] = {
    {"missing_kernel",
     [](fixture& f, run_options&) { return f.mkimage(f.in + "/none.bin", f.output); },
     {"brimlet-mkimage: cannot open kernel '", "none.bin': No such file or directory"}},
    {"kernel_is_a_directory",
     [](fixture& f, run_options&) { return f.mkimage(f.in, f.output); },
     {"kernel '", "in' is a directory"}},
    {"unreadable_kernel",
     [](fixture& f, run_options& o) {
         ::chmod(f.kernel.c_str(), 0);
         // Root may read a file whatever its mode, so this case means something only if the
         // permission bits count for the tool.
         o.honour_permissions = true;
         return f.mkimage(f.kernel, f.output);
     },
     {"kernel.bin': Permission denied"}},
    {"empty_kernel",
     [](fixture& f, run_options&) {
         // Replaces the 4096 bytes from the constructor with none.
         write_file(f.kernel, {});
         return f.mkimage(f.kernel, f.output);
     },
     {"kernel.bin' is empty"}},
    {"kernel_one_byte_too_large",
     [](fixture& f, run_options&) {
         ::truncate(f.kernel.c_str(), brimlet::max_kernel_size + 1);
         // truncate has extended the file without writing data, so a kernel of 33550337 bytes, one
         // over the limit, costs next to no disk space.
         return f.mkimage(f.kernel, f.output);
     },
     {"kernel.bin' is 33550337 bytes; at most 33550336 fit"}},
    {"output_directory_missing",
     [](fixture& f, run_options&) { return f.mkimage(f.kernel, f.out + "/none/image.elf"); },
     {"cannot create a file in the output directory '"}},
    {"output_directory_unwritable",
     [](fixture& f, run_options& o) {
         ::chmod(f.out.c_str(), 0555);
         // Mode 0555 still lets the directory be listed and entered, but no file can be created in
         // it.
         o.honour_permissions = true;
         return f.mkimage(f.kernel, f.output);
     },
     {"out': Permission denied"}},
    {"output_is_a_directory",
     [](fixture& f, run_options&) { return f.mkimage(f.kernel, f.tmp); },
     {"tmp' is a directory"}},
    {"disk_full_writing_the_stream",
     [](fixture& f, run_options& o) {
         // Room for the trial link's loader.elf (64 KiB pages), not for
         // the stream of a kernel LZMA cannot shrink.
         write_file(f.kernel, random_bytes(96 * 1024, 1));
         // The limit is 81920 bytes: above 64 KiB for the loader, below the 98304 random bytes
         // whose stream has to fail.
         o.file_size_limit = 80 * 1024;
         return f.mkimage(f.kernel, f.output);
     },
     {"cannot write '", "stream.lzma': File too large"}},
    {"disk_full_in_the_loader_link",
     [](fixture& f, run_options& o) {
         // The default kernel is only 4096 random bytes, so its stream fits in 8192 bytes and the
         // linker is the first to hit the limit.
         o.file_size_limit = 8192;
         return f.mkimage(f.kernel, f.output);
     },
     {"ld failed (exit status 1)"}},
    {"cross_tools_missing",
     [](fixture& f, run_options&) { return f.mkimage(f.kernel, f.output, f.in + "/none-"); },
     {"cannot run ", "none-objcopy: No such file or directory"}},
    {"loader_object_is_not_an_object",
     [](fixture& f, run_options&) { return f.mkimage(f.kernel, f.output, cross_prefix(), f.kernel); },
     {"ld failed (exit status 1)"}},
    {"wrapping_link_fails_after_writing_part_of_the_image",
     [](fixture& f, run_options&) {
         // The fake linker leaves "partial" in its output file and exits before the real one runs.
         // The check on the old image then shows that a half-made link result does not replace it.
         std::string prefix = f.fake_tools("", "echo partial > \"$out\"; exit 3");
         return f.mkimage(f.kernel, f.output, prefix);
     },
     {"fake-ld failed (exit status 3)"}},
    {"cross_tool_killed_by_a_signal",
     [](fixture& f, run_options&) {
         // The script kills its own shell before reaching exec, so the tool sees a child ended by
         // a signal, not one with an exit status.
         std::string prefix = f.fake_tools("kill -SEGV $$\n", "");
         return f.mkimage(f.kernel, f.output, prefix);
     },
     {"fake-objcopy was killed by signal 11"}},
    {"compress_missing_kernel",
     [](fixture& f, run_options&) {
         return std::vector<std::string>{compress_tool(), f.in + "/none.bin", f.output};
     },
     {"brimlet-compress: cannot open kernel '"}},
    {"compress_empty_kernel",
     [](fixture& f, run_options&) {
         write_file(f.kernel, {});
         return std::vector<std::string>{compress_tool(), f.kernel, f.output};
     },
     {"is empty"}},
    {"compress_kernel_one_byte_too_large",
     [](fixture& f, run_options&) {
         ::truncate(f.kernel.c_str(), brimlet::max_kernel_size + 1);
         return std::vector<std::string>{compress_tool(), f.kernel, f.output};
     },
     {"is 33550337 bytes"}},
    {"compress_output_directory_unwritable",
     [](fixture& f, run_options& o) {
         ::chmod(f.out.c_str(), 0555);
         o.honour_permissions = true;
         return std::vector<std::string>{compress_tool(), f.kernel, f.output};
     },
     {"out': Permission denied"}},
    {"compress_disk_full",
     [](fixture& f, run_options& o) {
         // The 4096 random bytes do not compress below 1024, so writing the stream must fail part
         // of the way through.
         o.file_size_limit = 1024;
         return std::vector<std::string>{compress_tool(), f.kernel, f.output};
     },
     {"cannot write '", "image.elf': File too large"}},
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as a dump of the struct's bytes.
void PrintTo(const bad_input_case& c, std::ostream* out) { *out << c.name; }

class bad_input : public ::testing::TestWithParam<bad_input_case> {};

TEST_P(bad_input, fails_clearly_and_leaves_nothing_behind) {
    const bad_input_case& c = GetParam();
    fixture f;
    run_options options;
    options.environment.push_back("TMPDIR=" + f.tmp);
    std::vector<std::string> argv = c.prepare(f, options);
    // Listed only after prepare, which may itself add files such as the fake tools; from here on
    // in/ must not change.
    const std::vector<std::string> inputs_before = list_dir(f.in);

    run_result r = run(argv, options);
    ::chmod(f.out.c_str(), 0755);

    // Exactly 1, so a tool that crashes or is killed does not count as having refused its input.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // Each fragment is searched for on its own; their order in stderr is not checked.
    for (const std::string& message : c.messages)
        EXPECT_NE(r.err.find(message), std::string::npos) << "stderr was:\n" << r.err;
    EXPECT_EQ(r.out, "") << "no summary after a failure";
    EXPECT_EQ(list_dir(f.out), std::vector<std::string>{"image.elf"}) << "temporaries left";
    EXPECT_EQ(read_file(f.output), f.previous_image) << "the earlier image must stay as it was";
    EXPECT_EQ(list_dir(f.tmp), std::vector<std::string>{}) << "work directory left";
    EXPECT_EQ(list_dir(f.in), inputs_before);
    // Catches files left beside the three directories, which the listings above would miss.
    EXPECT_EQ(list_dir(f.dir.path()), (std::vector<std::string>{"in", "out", "tmp"}));
}

INSTANTIATE_TEST_SUITE_P(image_tools, bad_input, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Names that a shell or an option parser would take apart reach every tool
// as one argument each; relative ones that start with '-' are not options.
TEST(odd_file_names, are_passed_through_unchanged) {
    fixture f;
    // Holds spaces, both kinds of command substitution, a semicolon, unbalanced quotes and a glob,
    // but no slash, so it remains a single file name.
    const std::string odd = "-x $(touch pwned) `touch pwned` ; 'q\" *";
    const std::string kernel = f.in + "/" + odd + ".bin";
    const std::string output = f.out + "/" + odd + ".elf";
    const std::string tmp = f.tmp + "/" + odd;
    // Unlike the absolute paths above, this and the loader's name reach the tool with '-' as their
    // first character.
    const std::string keep = "-keep " + odd; // relative to f.dir
    const std::string loader = "-loader.o";  // relative to f.dir
    ::mkdir(tmp.c_str(), 0777);
    write_file(kernel, random_bytes(3000, 2));
    write_file(f.dir / loader, read_file(stub_loader()));
    std::vector<std::string> argv = f.mkimage(kernel, output, cross_prefix(), loader);
    argv.insert(argv.end(), {"--keep", keep});
    run_options options;
    options.environment.push_back("TMPDIR=" + tmp);
    // The relative names resolve against this directory, which is why the loader is copied there
    // first.
    options.directory = f.dir.path();

    run_result r = run(argv, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Image:        " + output + "\n"), std::string::npos) << r.out;
    const uint32_t L = static_cast<uint32_t>(read_file(f.dir / keep + "/loader.bin").size());
    // The size depends on the loader, whose length is taken from the kept loader.bin. For L =
    // 0x2345 the sum 0x3345 is rounded up to 0x3348, or 13128, and the file would have 13540
    // bytes.
    EXPECT_EQ(read_file(output).size(), brimlet::round_up(0x1000 + L, 4) + 412);
    EXPECT_EQ(list_dir(f.out), (std::vector<std::string>{odd + ".elf", "image.elf"}));
    EXPECT_EQ(list_dir(tmp), std::vector<std::string>{});
    // A substituted command would create the file in the working directory of whichever process
    // ran it, so each likely one is searched, the test's own included.
    for (const std::string& d : {f.dir.path(), f.in, f.out, f.tmp, f.dir / keep, std::string(".")})
        EXPECT_FALSE(exists(d + "/pwned")) << d;
}

} // namespace
} // namespace image_test
