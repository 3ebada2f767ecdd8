// The host tools' command lines as a user meets them: one table over all
// six tools.  A case gives the tool, its arguments, the exit status as a
// shell shows it (128 + N for signal N) and the first line it prints on
// stdout or stderr.  Every case also holds to what all tools share: a usage
// error is one line on stderr and nothing on stdout, and a run that fails
// or is interrupted leaves nothing new in the output directory or TMPDIR.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <sstream>

#include "boot/layout.h"
#include "host/version.h"
#include "tests/support/harness.h"

namespace cli_test {
namespace {

using namespace test_support;

// Each name serves twice: built() turns it into the program to run, and it replaces {tool} in the
// expected messages, which start with the tool's own name.
const char* const mkimage = "brimlet-mkimage";
const char* const compress = "brimlet-compress";
const char* const board = "brimlet-board";
const char* const bench = "brimlet-bench";
const char* const bootfuzz = "brimlet-bootfuzz";
const char* const pad = "brimlet-tkernel-pad";

// The test body also uses this value to decide whether a case must hold to the rule of one line on
// stderr and nothing on stdout.
constexpr int usage_status = 2;

// A fresh directory for each case: in/ with a kernel LZMA cannot shrink,
// out/ with an image from an earlier run, tmp/ as the tools' TMPDIR.
struct scratch {
    // The order of these members matters. They are initialised as declared, so dir has to come
    // before the three paths made from it, and in before kernel.
    temp_dir dir;
    std::string in = dir / "in";
    std::string out = dir / "out";
    std::string tmp = dir / "tmp";
    std::string kernel = in + "/kernel.bin";
    const bytes old_image = {'o', 'l', 'd'};

    // The member initialisers have only formed the paths. The directories must be made here before
    // write_file can put the kernel and the earlier image into them.
    scratch() {
        for (const std::string& d : {in, out, tmp})
            ::mkdir(d.c_str(), 0777);
        write_file(kernel, random_bytes(4096, 1));
        write_file(out + "/old.elf", old_image);
    }

    // {tool} {dir} {in} {out} {kernel} {build} {tkernel} {halt} {stub}
    // {cross} {version} in a case's text.
    std::string expand(std::string text, const std::string& tool) const {
        // The pairs are applied from top to bottom, so a value that contained a later name would
        // have that name expanded as well.
        const std::pair<std::string, std::string> names[] = {
            {"{tool}", tool},
            {"{dir}", dir.path()},
            {"{in}", in},
            {"{out}", out},
            {"{kernel}", kernel},
            {"{build}", build_dir()},
            {"{tkernel}", test_kernel_file()},
            {"{halt}", built("tests/board/halt.elf")},
            {"{stub}", stub_loader()},
            {"{cross}", cross_prefix()},
            {"{version}", brimlet::host::project_version},
        };
        // Each search starts again at the front of the text until the name is gone, so repeated
        // names are all replaced. A value must not contain its own name, or the loop would not
        // end. With mkimage, "{tool}: kernel '{in}' is a directory" becomes "brimlet-mkimage:
        // kernel '" followed by the scratch path of in and the rest.
        for (const auto& [name, value] : names)
            for (size_t at; (at = text.find(name)) != std::string::npos;)
                text.replace(at, name.size(), value);
        return text;
    }
};

// The link scripts and cross tools every mkimage case names.
const std::string scripts = "{scripts}";
// The one argument {scripts} in a case grows into these six. Cases that need another cross prefix
// put their own --cross-compile after it and count on the later one winning.
std::vector<std::string> script_arguments() {
    return {"--loader-script", loader_script(), "--wrap-script", wrap_script(), "--cross-compile", cross_prefix()};
}

// Names the stream whose first line a case checks; the other one is left to the shared rules and
// to the case's check.
enum class stream { out, err };

// A row is plain text until the test runs: arguments and first_line still hold their {names},
// because the scratch directory does not exist yet when the table is built. prepare runs before
// the tool and may add files or change the run options. check runs after all shared expectations.
// Either may be null.
struct cli_case {
    const char* name;
    const char* tool;
    std::vector<std::string> arguments;
    int status;
    stream shows;
    std::string first_line; // '#' stands for a run of digits
    std::function<void(const scratch&, run_options&)> prepare = nullptr;
    std::function<void(const scratch&, const run_result&)> check = nullptr;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// cli_case. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const cli_case& c, std::ostream* out) { *out << c.name; }

// Without a newline find() gives npos and substr() returns the whole text, so an unfinished line
// and an empty output both work.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Compares the whole line, with '#' in the pattern taking one or more digits. "(#.#%)" fits
// "(12.5%)" but not "(.5%)". A run is taken whole and never given back, so a digit right after '#'
// in a pattern could not match.
bool matches(const std::string& pattern, const std::string& line) {
    size_t at = 0;
    for (char p : pattern) {
        if (p != '#') {
            if (at >= line.size() || line[at] != p)
                return false;
            ++at;
            continue;
        }
        const size_t start = at;
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // can have.
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
            ++at;
        // No digit was found where '#' needs at least one.
        if (at == start)
            return false;
    }
    // Anything left over in the line is a mismatch too, so a pattern is not satisfied by a mere
    // beginning.
    return at == line.size();
}

// Counts newlines, not pieces of text: a last line without its newline is not counted. Expecting 1
// for a usage error thus also demands that the message ends its line.
size_t lines_in(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Makes a shell script that cases place under a cross-tool name. The file is written first and
// then given its execute bits, without which the tool could not run it.
void write_script(const std::string& path, const std::string& body) {
    const std::string text = "#!/bin/sh\n" + body;
    write_file(path, bytes(text.begin(), text.end()));
    ::chmod(path.c_str(), 0755);
}

// The stream brimlet-compress writes into a file, for comparison.
bytes stream_in_a_file(const scratch& s) {
    // The reference goes beside out/ and not into it, so it does not show up in a listing of the
    // output directory.
    const std::string path = s.dir / "reference.lzma";
    const run_result r = run({built(compress), s.kernel, path});
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // bytes does not allow.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_file(path);
}

// Follows the constant, while the upper bound 33550336 is written out in the expected messages. If
// max_kernel_size changes, those messages have to change with it.
const std::string big = std::to_string(brimlet::max_kernel_size + 1);

// The table uses scripts and big, so it must stay below them: objects in one source file are
// initialised in the order they are defined. Rows are grouped by the kind of outcome, and the exit
// status of a row also selects the shared checks the test body applies to it.
const cli_case cases[] = {
    // --help and --version: every tool, on stdout.
    {"mkimage_help", mkimage, {"--help"}, 0, stream::out,
     "Usage: brimlet-mkimage --kernel FILE --output FILE --loader FILE --loader-script FILE"},
    {"mkimage_short_help", mkimage, {"-h"}, 0, stream::out,
     "Usage: brimlet-mkimage --kernel FILE --output FILE --loader FILE --loader-script FILE"},
    {"compress_help", compress, {"--help"}, 0, stream::out, "Usage: brimlet-compress [--test-properties N] KERNEL OUT.lzma"},
    {"board_help", board, {"--help"}, 0, stream::out, "Usage: brimlet-board [options] IMAGE"},
    {"bench_help", bench, {"--help"}, 0, stream::out,
     "Usage: brimlet-bench --output-dir DIR --loader FILE --loader-script FILE --wrap-script FILE"},
    {"bootfuzz_help", bootfuzz, {"--help"}, 0, stream::out, "Usage: brimlet-bootfuzz [options]"},
    {"pad_help", pad, {"--help"}, 0, stream::out, "Usage: brimlet-tkernel-pad IN OUT SIZE [--seed N]"},
    {"mkimage_version", mkimage, {"--version"}, 0, stream::out, "{tool} {version}"},
    {"compress_version", compress, {"--version"}, 0, stream::out, "{tool} {version}"},
    {"board_version", board, {"--version"}, 0, stream::out, "{tool} {version}"},
    {"bench_version", bench, {"--version"}, 0, stream::out, "{tool} {version}"},
    {"bootfuzz_version", bootfuzz, {"--version"}, 0, stream::out, "{tool} {version}"},
    {"pad_version", pad, {"--version"}, 0, stream::out, "{tool} {version}"},

    // Usage errors: one line, exit status 2.
    {"mkimage_value_missing", mkimage, {"--kernel"}, usage_status, stream::err, "{tool}: --kernel needs a value"},
    {"mkimage_unknown_option", mkimage, {"--frobnicate"}, usage_status, stream::err,
     "{tool}: unknown option '--frobnicate' (see --help)"},
    {"mkimage_unknown_short_option", mkimage, {"-x"}, usage_status, stream::err,
     "{tool}: unknown option '-x' (see --help)"},
    {"mkimage_inputs_missing", mkimage, {"--kernel", "{kernel}"}, usage_status, stream::err,
     "{tool}: --kernel, --output, --loader, --loader-script and --wrap-script are all needed"},
    {"mkimage_stream_inputs_missing", mkimage, {"--stream", "{kernel}"}, usage_status, stream::err,
     "{tool}: --stream, --output, --loader, --loader-script and --wrap-script are all needed"},
    {"mkimage_kernel_and_stream", mkimage, {"-k", "{kernel}", "--stream", "{kernel}", "-o", "{out}/new.elf", "-l", "{stub}", scripts},
     usage_status, stream::err, "{tool}: --kernel and --stream: give one of the two"},
    {"mkimage_stream_with_properties", mkimage,
     {"--stream", "{kernel}", "--test-properties", "0", "-o", "{out}/new.elf", "-l", "{stub}", scripts}, usage_status,
     stream::err, "{tool}: --test-properties needs a kernel to compress, not --stream"},
    {"mkimage_stray_argument", mkimage, {"{kernel}"}, usage_status, stream::err,
     "{tool}: unexpected argument '{kernel}'; every input is given by an option"},
    {"mkimage_flag_given_a_value", mkimage, {"--quiet=yes"}, usage_status, stream::err, "{tool}: --quiet takes no value"},
    {"mkimage_count_overflows_32_bits", mkimage, {"--test-truncate-stream", "4294967296"}, usage_status, stream::err,
     "{tool}: --test-truncate-stream: 4294967296 is out of range (0 to 4294967295)"},
    {"compress_no_arguments", compress, {}, usage_status, stream::err,
     "{tool}: expected two arguments, KERNEL and OUT.lzma (see --help)"},
    {"compress_properties_above_224", compress, {"--test-properties", "225", "{kernel}", "{out}/k.lzma"}, usage_status,
     stream::err, "{tool}: --test-properties: 225 is out of range (0 to 224)"},
    {"compress_properties_hex_above_224", compress, {"--test-properties=0x6D0", "{kernel}", "{out}/k.lzma"},
     usage_status, stream::err, "{tool}: --test-properties: 0x6D0 is out of range (0 to 224)"},
    {"compress_properties_overflow_64_bits", compress,
     {"--test-properties", "99999999999999999999", "{kernel}", "{out}/k.lzma"}, usage_status, stream::err,
     "{tool}: --test-properties: 99999999999999999999 is out of range (0 to 224)"},
    {"compress_properties_negative", compress, {"--test-properties", "-1", "{kernel}", "{out}/k.lzma"}, usage_status,
     stream::err, "{tool}: --test-properties: '-1' is not a number"},
    {"compress_properties_not_a_number", compress, {"--test-properties", "x", "{kernel}", "{out}/k.lzma"},
     usage_status, stream::err, "{tool}: --test-properties: 'x' is not a number"},
    {"board_no_image", board, {"--a0", "1"}, usage_status, stream::err, "{tool}: no image given (see --help)"},
    {"board_two_images", board, {"{halt}", "{kernel}"}, usage_status, stream::err,
     "{tool}: more than one image given: '{halt}', '{kernel}'"},
    {"board_unknown_option", board, {"--frobnicate", "x.elf"}, usage_status, stream::err,
     "{tool}: unknown option '--frobnicate' (see --help)"},
    {"board_not_a_number", board, {"--a0", "12q", "x.elf"}, usage_status, stream::err,
     "{tool}: --a0: '12q' is not a number"},
    {"board_word_overflows_32_bits", board, {"--a3", "0x100000000", "x.elf"}, usage_status, stream::err,
     "{tool}: --a3: 0x100000000 is out of range (0 to 4294967295)"},
    {"board_number_overflows_64_bits", board, {"--budget", "18446744073709551616", "x.elf"}, usage_status,
     stream::err, "{tool}: --budget: 18446744073709551616 is out of range (1 to 18446744073709551615)"},
    {"board_size_overflows_32_bits", board, {"--ram-size", "4096M", "x.elf"}, usage_status, stream::err,
     "{tool}: --ram-size: 4096M is out of range (1 to 4294967295)"},
    {"board_dump_without_a_file", board, {"{halt}", "--dump", "0x80001000:4"}, usage_status, stream::err,
     "{tool}: --dump: expected ADDR:LEN:FILE, got '0x80001000:4'"},
    {"board_flag_given_a_value", board, {"--run-kernel=yes", "x.elf"}, usage_status, stream::err,
     "{tool}: --run-kernel takes no value"},
    {"bench_input_missing", bench, {"--output-dir", "{out}"}, usage_status, stream::err,
     "{tool}: --loader is required"},
    {"bench_unknown_option", bench, {"--frobnicate"}, usage_status, stream::err,
     "{tool}: unknown option '--frobnicate' (see --help)"},
    {"bootfuzz_no_boots", bootfuzz, {"--boots", "0"}, usage_status, stream::err,
     "{tool}: --boots: 0 is out of range (1 to 18446744073709551615)"},
    {"bootfuzz_seed_overflows_64_bits", bootfuzz, {"--seed", "99999999999999999999999"}, usage_status, stream::err,
     "{tool}: --seed: 99999999999999999999999 is out of range (0 to 18446744073709551615)"},
    {"bootfuzz_too_many_jobs", bootfuzz, {"--jobs", "2000"}, usage_status, stream::err,
     "{tool}: --jobs: 2000 is out of range (1 to 1024)"},
    {"bootfuzz_stray_argument", bootfuzz, {"x"}, usage_status, stream::err,
     "{tool}: unexpected argument 'x' (see --help)"},
    {"pad_size_missing", pad, {"{tkernel}", "{out}/p.bin"}, usage_status, stream::err,
     "{tool}: expected three arguments, IN, OUT and SIZE (see --help)"},
    {"pad_size_with_a_unit", pad, {"{tkernel}", "{out}/p.bin", "12M"}, usage_status, stream::err,
     "{tool}: SIZE: '12M' is not a number"},
    {"pad_size_negative_after_the_options_end", pad, {"{tkernel}", "{out}/p.bin", "--", "-5"}, usage_status,
     stream::err, "{tool}: SIZE: '-5' is not a number"},
    {"pad_size_one_above_the_largest_kernel", pad, {"{tkernel}", "{out}/p.bin", big}, usage_status, stream::err,
     "{tool}: SIZE: " + big + " is out of range (1 to 33550336)"},
    {"pad_size_overflows_64_bits", pad, {"{tkernel}", "{out}/p.bin", "99999999999999999999999"}, usage_status,
     stream::err, "{tool}: SIZE: 99999999999999999999999 is out of range (1 to 33550336)"},
    {"pad_seed_not_a_number", pad, {"{tkernel}", "{out}/p.bin", "4096", "--seed", "x"}, usage_status, stream::err,
     "{tool}: --seed: 'x' is not a number"},
    {"pad_unknown_option", pad, {"{tkernel}", "{out}/p.bin", "4096", "--sead", "1"}, usage_status, stream::err,
     "{tool}: unknown option '--sead' (see --help)"},

    // Bad inputs: a message naming the file and why, exit status 1.
    {"mkimage_kernel_is_a_directory", mkimage, {"-k", "{in}", "-o", "{out}/new.elf", "-l", "{stub}", scripts}, 1,
     stream::err, "{tool}: kernel '{in}' is a directory"},
    {"mkimage_stream_is_a_directory", mkimage, {"--stream", "{in}", "-o", "{out}/new.elf", "-l", "{stub}", scripts}, 1,
     stream::err, "{tool}: stream '{in}' is a directory"},
    {"mkimage_stream_empty", mkimage, {"--stream", "{in}/empty.lzma", "-o", "{out}/new.elf", "-l", "{stub}", scripts}, 1,
     stream::err, "{tool}: stream '{in}/empty.lzma' is empty",
     [](const scratch& s, run_options&) { write_file(s.in + "/empty.lzma", {}); }},
    {"compress_kernel_is_a_directory", compress, {"{in}", "{out}/k.lzma"}, 1, stream::err,
     "{tool}: kernel '{in}' is a directory"},
    {"compress_output_is_a_directory", compress, {"{kernel}", "{out}"}, 1, stream::err,
     "{tool}: output '{out}' is a directory"},
    {"compress_empty_standard_input", compress, {"-", "{out}/k.lzma"}, 1, stream::err,
     "{tool}: the kernel on standard input is empty",
     [](const scratch&, run_options& o) { o.input_file = "/dev/null"; }},
    {"board_image_is_a_directory", board, {"{in}"}, 1, stream::err, "{tool}: image file '{in}' is a directory"},
    {"board_image_missing", board, {"{in}/none.elf"}, 1, stream::err,
     "{tool}: cannot open image file '{in}/none.elf': No such file or directory"},
    {"board_image_unreadable", board, {"{kernel}"}, 1, stream::err,
     "{tool}: cannot open image file '{kernel}': Permission denied",
     [](const scratch& s, run_options& o) {
         ::chmod(s.kernel.c_str(), 0);
         // Mode 0 does not stop root from reading a file, so the case also asks for the permission
         // bits to be honoured when the tool runs.
         o.honour_permissions = true;
     }},
    {"board_image_not_elf", board, {"{kernel}"}, 1, stream::err, "{tool}: {kernel}: not an ELF file"},
    {"bootfuzz_kernel_is_a_directory", bootfuzz, {"--kernel", "{in}"}, 1, stream::err,
     "{tool}: kernel '{in}' is a directory"},
    {"bootfuzz_kernel_missing", bootfuzz, {"--kernel", "{in}/none.bin"}, 1, stream::err,
     "{tool}: cannot open kernel '{in}/none.bin': No such file or directory"},
    {"bench_test_kernel_is_a_directory", bench,
     {"--output-dir", "{out}", "--loader", "{build}/loader.o", "--loader-script", "{build}/boot/loader.ld",
      "--wrap-script", "{build}/image/wrap.ld", "--sdk-program", "{build}/bench/sdk_decode.o", "--test-kernel",
      "{in}", "--mips-libraries", "{in}"},
     1, stream::err, "{tool}: test kernel: kernel file '{in}' is a directory"},
    {"pad_input_is_a_directory", pad, {"{in}", "{out}/p.bin", "4096"}, 1, stream::err,
     "{tool}: kernel file '{in}' is a directory"},
    {"pad_output_is_a_directory", pad, {"{tkernel}", "{out}", "4096"}, 1, stream::err,
     "{tool}: output '{out}' is a directory"},
    {"pad_input_missing", pad, {"{in}/none.bin", "{out}/p.bin", "4096"}, 1, stream::err,
     "{tool}: cannot open kernel file '{in}/none.bin': No such file or directory"},
    {"pad_input_not_a_test_kernel", pad, {"{kernel}", "{out}/p.bin", "8192"}, 1, stream::err,
     "{tool}: not a test kernel: no magic word at offset 1032"},
    {"pad_size_below_the_kernel", pad, {"{tkernel}", "{out}/p.bin", "1000"}, 1, stream::err,
     "{tool}: size 1000 bytes is smaller than the kernel itself (# bytes)"},

    // --dump: checked before the boot (nothing on stdout), never partial.
    {"dump_into_a_directory", board, {"--dump", "0x80001000:16:{out}", "{halt}"}, 1, stream::err,
     "{tool}: --dump 0x80001000:16:{out}: output '{out}' is a directory", nullptr,
     [](const scratch&, const run_result& r) { EXPECT_EQ(r.out, "") << "booted before the check"; }},
    {"dump_into_a_missing_directory", board, {"--dump", "0x80001000:16:{dir}/none/d.bin", "{halt}"}, 1, stream::err,
     "{tool}: --dump 0x80001000:16:{dir}/none/d.bin: cannot create a file in the output directory '{dir}/none': "
     "No such file or directory",
     nullptr, [](const scratch&, const run_result& r) { EXPECT_EQ(r.out, "") << "booted before the check"; }},
    {"dump_into_an_unwritable_directory", board, {"--dump", "0x80001000:16:{out}/d.bin", "{halt}"}, 1, stream::err,
     "{tool}: --dump 0x80001000:16:{out}/d.bin: cannot create a file in the output directory '{out}': "
     "Permission denied",
     [](const scratch& s, run_options& o) {
         ::chmod(s.out.c_str(), 0555);
         // As with the unreadable image, root would write into a 0555 directory regardless. The
         // test body sets out/ back to 0755 after the run.
         o.honour_permissions = true;
     },
     [](const scratch&, const run_result& r) { EXPECT_EQ(r.out, "") << "booted before the check"; }},
    {"dump_beyond_ram", board, {"--dump", "0x80001000:128M:{out}/d.bin", "{halt}"}, 1, stream::err,
     "{tool}: --dump 0x80001000:128M:{out}/d.bin: RAM access 0x80001000..+0x8000000 outside the board's "
     "134217728 bytes of RAM",
     nullptr, [](const scratch&, const run_result& r) { EXPECT_EQ(r.out, "") << "booted before the check"; }},
    {"dump_cut_short_by_a_full_disk", board, {"--dump", "0x80001000:4K:{out}/d.bin", "{halt}"}, 1, stream::err,
     "{tool}: cannot write '{out}/d.bin': File too large",
     [](const scratch&, run_options& o) { o.file_size_limit = 1024; },
     [](const scratch&, const run_result& r) { EXPECT_EQ(first_line(r.out), "-- board --"); }},

    // Standard input and output of brimlet-compress: the same stream.
    {"compress_to_standard_output", compress, {"{kernel}", "-"}, 0, stream::err, "Compressing: 100%", nullptr,
     [](const scratch& s, const run_result& r) {
         // Standard output carries the compressed stream itself here, so its bytes are compared
         // with those of a run that writes to a file. Progress and summary have to be on stderr.
         EXPECT_TRUE(bytes(r.out.begin(), r.out.end()) == stream_in_a_file(s));
         const std::vector<std::string> lines = lines_of(r.err);
         ASSERT_EQ(lines.size(), 2u) << r.err;
         // With an output file the summary starts with that file's name; here it starts with
         // "standard output". The compressed size and the ratio are left open by '#'.
         EXPECT_TRUE(matches("standard output: 4096 bytes -> # bytes (#.#%)", lines[1])) << r.err;
     }},
    {"compress_from_standard_input", compress, {"-", "{dir}/k.lzma"}, 0, stream::out,
     "{dir}/k.lzma: 4096 bytes -> # bytes (#.#%)", [](const scratch& s, run_options& o) { o.input_file = s.kernel; },
     [](const scratch& s, const run_result&) { EXPECT_TRUE(read_file(s.dir / "k.lzma") == stream_in_a_file(s)); }},

    // The image build's own checks come before the long steps.
    {"mkimage_raw_image_too_large", mkimage,
     {"--quiet", "-k", "{kernel}", "-o", "{out}/new.elf", "-l", "{dir}/padded_loader.o", scripts}, 1, stream::err,
     "{tool}: raw image would be # bytes (loader #, stream #); at most 33550336 can be loaded below the link address",
     [](const scratch& s, run_options&) { padded_stub_loader(s.dir, brimlet::max_raw_image_size - 1024); },
     [](const scratch&, const run_result& r) { EXPECT_EQ(r.err.find("relocate"), std::string::npos) << r.err; }},
    {"mkimage_stream_raw_image_too_large", mkimage,
     {"--stream", "{kernel}", "-o", "{out}/new.elf", "-l", "{dir}/padded_loader.o", scripts}, 1, stream::err,
     "{tool}: raw image would be # bytes (loader #, stream 4096); at most 33550336 can be loaded below the link address",
     [](const scratch& s, run_options&) { padded_stub_loader(s.dir, brimlet::max_raw_image_size - 1024); },
     [](const scratch&, const run_result& r) { EXPECT_EQ(r.err.find("relocate"), std::string::npos) << r.err; }},
    {"mkimage_cross_tools_missing", mkimage,
     {"-k", "{kernel}", "-o", "{out}/new.elf", "-l", "{stub}", scripts, "--cross-compile", "nosuch-"}, 1,
     stream::err, "{tool}: cannot run nosuch-objcopy: No such file or directory"},
    {"mkimage_cross_linker_missing", mkimage,
     {"-k", "{kernel}", "-o", "{out}/new.elf", "-l", "{stub}", scripts, "--cross-compile", "{dir}/x-"}, 1,
     stream::err, "{tool}: cannot run {dir}/x-ld: No such file or directory",
     [](const scratch& s, run_options&) {
         // The prefix has an objcopy that passes everything on to the real one but no ld. The
         // build therefore gets through its first cross tool and fails at the linker, which is the
         // message the case wants.
         write_script(s.dir / "x-objcopy", "exec " + cross_prefix() + "objcopy \"$@\"\n");
     }},
    {"mkimage_interrupted_while_compressing", mkimage,
     {"-k", "{in}/large.bin", "-o", "{out}/new.elf", "-l", "{stub}", scripts}, 128 + SIGTERM, stream::err,
     "Compressing kernel:   0%",
     [](const scratch& s, run_options& o) {
         // The 4096-byte kernel would be compressed too quickly to be interrupted. This one has
         // 12000000 bytes, so there is still work left when 10% is shown.
         const run_result padded = run({built(pad), test_kernel_file(),
                                        s.in + "/large.bin", "12000000"});
         // A failure here leaves only this lambda: the test body goes on and runs the tool with no
         // signal arranged.
         ASSERT_EQ(padded.exit_code, 0) << padded.err;
         // The signal is tied to text the tool has printed and not to a delay, so the case does
         // not depend on the speed of the machine. The expected status is 128 + 15 = 143.
         o.signal_after = "Compressing kernel:  10%";
         o.signal = SIGTERM;
     },
     [](const scratch&, const run_result& r) {
         // Reaching 100% would mean that the tool finished compressing before it acted on the
         // signal.
         EXPECT_EQ(r.err.find("Compressing kernel: 100%"), std::string::npos) << "not stopped at once";
     }},

    {"mkimage_stream_interrupted_while_linking", mkimage,
     {"--stream", "{kernel}", "-o", "{out}/new.elf", "-l", "{stub}", scripts, "--cross-compile", "{dir}/slow-"},
     128 + SIGTERM, stream::err, "ld started",
     [](const scratch& s, run_options& o) {
         // The real objcopy does its work, so that the signal arrives in the link step and not
         // before it.
         write_script(s.dir / "slow-objcopy", "exec " + cross_prefix() + "objcopy \"$@\"\n");
         // The echo tells the harness that the linker is running. exec then lets sleep take over
         // the shell's process, so ending that process ends the wait too and no child stays
         // behind.
         write_script(s.dir / "slow-ld", "echo 'ld started' >&2\nexec sleep 10\n");
         o.signal_after = "ld started";
         o.signal = SIGTERM;
     }},

    // A ready stream: no compression, and a summary without the kernel.
    {"mkimage_from_a_stream", mkimage, {"--stream", "{kernel}", "-o", "{out}/new.elf", "-l", "{stub}", scripts}, 0,
     stream::out, "Image:        {out}/new.elf", nullptr,
     [](const scratch& s, const run_result& r) {
         // There is nothing to compress from a ready stream, so no progress appears on stderr.
         EXPECT_EQ(r.err, "");
         const std::vector<std::string> lines = lines_of(r.out);
         // One line less than the seven of a build from a kernel.
         ASSERT_EQ(lines.size(), 6u) << r.out;
         EXPECT_EQ(lines[1], "LZMA stream:  4096 bytes (" + s.kernel + ")");
         // The case hands over the 4096-byte kernel file as the stream, so the stream's size is
         // known beforehand while the loader's is left open.
         EXPECT_TRUE(matches("Raw image:    # bytes (loader #, stream 4096)", lines[2])) << lines[2];
         EXPECT_TRUE(exists(s.out + "/new.elf"));
     }},

    // --quiet and --verbose.
    {"mkimage_quiet", mkimage, {"--quiet", "-k", "{kernel}", "-o", "{out}/new.elf", "-l", "{stub}", scripts}, 0,
     stream::out, "Image:        {out}/new.elf", nullptr,
     [](const scratch&, const run_result& r) {
         // The summary still goes to stdout under --quiet; what disappears is the text on stderr.
         EXPECT_EQ(r.err, "");
         EXPECT_EQ(lines_in(r.out), 7u) << r.out;
     }},
    {"mkimage_verbose", mkimage,
     {"--verbose", "-k", "{kernel}", "-o", "{out}/new.elf", "-l", "{stub}", scripts, "--keep", "{dir}/keep",
      "--cross-compile", "{dir}/logged-"},
     0, stream::err,
     "cd {dir}/keep && {dir}/logged-objcopy -I binary -O elf32-tradlittlemips -B mips --rename-section "
     ".data=.stream,alloc,load,readonly,data,contents stream.lzma stream.o",
     [](const scratch& s, run_options&) {
         // Each wrapper appends its own command line to calls and then becomes the real tool. One
         // line in that file therefore stands for one tool run, and the build itself goes on as
         // usual.
         for (const char* tool : {"objcopy", "ld"})
             write_script(s.dir / "logged-" + tool,
                          "echo \"$0 $*\" >> " + s.dir / "calls" + "\nexec " + cross_prefix() + tool + " \"$@\"\n");
     },
     [](const scratch& s, const run_result& r) {
         const bytes calls = read_file(s.dir / "calls");
         size_t shown = 0;
         // Counts the lines on stderr that show a command: those that start with "cd " and those
         // that start with the scratch path of a wrapper. The condition is a single truth value,
         // so a line adds at most one.
         for (const std::string& line : lines_of(r.err))
             shown += line.compare(0, 3, "cd ") == 0 || line.compare(0, s.dir.path().size(), s.dir.path()) == 0;
         // The commands shown must be as many as the commands run, so --verbose neither hides one
         // nor prints one that did not happen.
         EXPECT_EQ(shown, lines_in(std::string(calls.begin(), calls.end()))) << r.err;
         // Two counts of zero would agree as well, so at least one command has to be shown.
         EXPECT_GT(shown, 0u);
     }},
};

class tool_command_line : public ::testing::TestWithParam<cli_case> {};

// The order is fixed: make the scratch directory, let the case prepare it, expand the arguments,
// run the tool, and then compare. Status and first line come first, the shared rules next and the
// case's own check last.
TEST_P(tool_command_line, exit_status_and_first_line) {
    const cli_case& c = GetParam();
    scratch s;
    run_options options;
    // Points the tool's temporary files into the scratch directory, where leftovers can be listed
    // after the run.
    options.environment.push_back("TMPDIR=" + s.tmp);
    // Has to come before the run, since it may create inputs, take permissions away or set the
    // signal and the limits in options.
    if (c.prepare)
        c.prepare(s, options);
    std::vector<std::string> argv = {built(c.tool)};
    for (const std::string& argument : c.arguments) {
        // Compared before expansion: {scripts} is not among the names expand() knows, and it
        // becomes several arguments instead of one.
        if (argument == scripts) {
            for (const std::string& a : script_arguments())
                argv.push_back(a);
        } else {
            argv.push_back(s.expand(argument, c.tool));
        }
    }

    // status() gives the shell's view with 128 + N for a signal, which exit_code is not used for
    // here.
    const run_result r = run(argv, options);
    ::chmod(s.out.c_str(), 0755);

    // stdout is cut to 4000 characters in the message because it can be a binary stream.
    EXPECT_EQ(r.status(), c.status) << "stdout:\n" << r.out.substr(0, 4000) << "\nstderr:\n" << r.err;
    const std::string shown = first_line(c.shows == stream::out ? r.out : r.err);
    // The names are expanded before matching, so a '#' in a scratch path would be taken for a run
    // of digits.
    const std::string expected = s.expand(c.first_line, c.tool);
    EXPECT_TRUE(matches(expected, shown)) << "first line: " << shown << "\nexpected:   " << expected;
    if (c.status == usage_status) {
        EXPECT_EQ(lines_in(r.err), 1u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // These are the failed and interrupted runs. out/ must list just the earlier image with its
    // bytes unchanged, so a tool may neither leave a partial file nor touch what was there.
    // Successful cases are left out because they may write new.elf.
    if (c.status == 1 || c.status == usage_status || c.status > 128) {
        EXPECT_EQ(list_dir(s.out), std::vector<std::string>{"old.elf"}) << "left in the output directory";
        EXPECT_TRUE(read_file(s.out + "/old.elf") == s.old_image);
        EXPECT_EQ(list_dir(s.tmp), std::vector<std::string>{}) << "left in TMPDIR";
    }
    // Last, so a case's own check can look at files that the shared checks have left in place.
    if (c.check)
        c.check(s, r);
}

// The row's name becomes part of the test's name, so it has to be unique and may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(all_tools, tool_command_line, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The options that change what the tool prints leave the image alone, and
// a ready stream takes the compressed kernel's place byte for byte: builds
// of one kernel, by other names, with other options and from the stream an
// earlier build kept, are the same bytes.
TEST(image_build, every_build_of_one_kernel_is_the_same_bytes) {
    scratch s;
    const std::string kernel = s.in + "/padded.bin";
    // Pads the test kernel to 64 KiB; without this file no build below has an input.
    ASSERT_EQ(run({built(pad), test_kernel_file(), kernel, "65536"}).exit_code, 0);
    const std::string keep = s.dir / "keep";
    // The order matters: the fourth build reads stream.lzma from the directory that the third one
    // fills through --keep.
    const std::vector<std::vector<std::string>> builds = {
        {"-k", kernel}, {"-k", kernel, "--quiet"}, {"-k", kernel, "--verbose", "--keep", keep},
        {"--stream", keep + "/stream.lzma"}};
    const std::vector<std::string> inputs = script_arguments();
    std::vector<bytes> images;
    for (size_t i = 0; i < builds.size(); ++i) {
        const std::string image = s.dir / ("image" + std::to_string(i) + ".elf");
        std::vector<std::string> argv = {mkimage_tool(), "-o", image, "-l", loader_object()};
        // Pointers are listed so that neither vector is copied. The shared script arguments go in
        // first and the build's own options after them.
        for (const std::vector<std::string>* more : {&inputs, &builds[i]})
            argv.insert(argv.end(), more->begin(), more->end());
        const run_result r = run(argv);
        // Stops at the first build that fails, as a later one may need its files and the
        // comparison needs all the images.
        ASSERT_EQ(r.exit_code, 0) << r.err;
        images.push_back(read_file(image));
    }
    // Comparing each later image with the first is enough, since equality with one image makes
    // them all equal to each other.
    for (size_t i = 1; i < images.size(); ++i)
        EXPECT_TRUE(images[i] == images[0]) << "build " << i << " differs";
}

} // namespace
} // namespace cli_test
