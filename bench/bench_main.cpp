// brimlet-bench: boots images of several kernels on the emulated board and
// reports what the loader costs, as `make bench` runs it.
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "bench/cases.h"
#include "bench/report.h"
#include "host/error.h"
#include "host/files.h"
#include "host/options.h"

using namespace brimlet::bench;

namespace {

const char* const program = "brimlet-bench";

const char usage[] =
    "Usage: brimlet-bench --output-dir DIR --loader FILE --loader-script FILE --wrap-script FILE\n"
    "       --sdk-program FILE --test-kernel FILE --mips-libraries DIR\n"
    "       [--cross-compile PREFIX] [--kernel FILE]\n"
    "\n"
    "Builds boot images of the test kernel (as built, padded to 1 MiB and to\n"
    "12,000,000 bytes), of a payload joined from the MIPS shared objects in DIR,\n"
    "and of FILE if given; boots each on the emulated board and prints sizes,\n"
    "instructions per boot phase, stack depth, workspace touched and compression\n"
    "time, against lzma_alone, xz and the LZMA SDK's own LzmaDecode on the board.\n"
    "Writes the table to stdout and DIR/report.txt, the figures to DIR/report.json.\n"
    "\n"
    "  --output-dir DIR        where the kernels, images and reports go\n"
    "  --loader FILE           the loader as one relocatable object\n"
    "  --loader-script FILE    the loader's link script\n"
    "  --wrap-script FILE      the image file's link script\n"
    "  --sdk-program FILE      the SDK decoder program as one relocatable object\n"
    "  --test-kernel FILE      the bundled test kernel (kernel.bin)\n"
    "  --mips-libraries DIR    the cross tool chain's lib directory\n"
    "  --cross-compile PREFIX  prefix of objcopy and ld (default mipsel-linux-gnu-)\n"
    "  --kernel FILE           a kernel of your own, benched as well\n"
    "  -h, --help              this text\n"
    "      --version           the version\n"
    "\n"
    "Exit status: 0 report written, 1 failed, 2 wrong command line.\n";

// Each value option writes straight into a field of inputs, so one that is left out keeps the
// default from bench_inputs. For cross_compile that is a usable prefix; for the others it is an
// empty string, which the check below and prepare_cases read as not given.
bench_inputs parse_arguments(int argc, char** argv) {
    bench_inputs inputs;
    brimlet::host::command_line line(program, usage);
    line.value("output-dir", 0, inputs.output_directory)
        .value("loader", 0, inputs.loader_object)
        .value("loader-script", 0, inputs.loader_script)
        .value("wrap-script", 0, inputs.wrap_script)
        .value("sdk-program", 0, inputs.sdk_program)
        .value("test-kernel", 0, inputs.test_kernel)
        .value("mips-libraries", 0, inputs.mips_libraries)
        .value("cross-compile", 0, inputs.cross_compile)
        .value("kernel", 0, inputs.user_kernel);
    const std::vector<std::string> arguments = line.parse(argc, argv);
    // The bench takes no positional arguments, so a leftover word ends the run, with the first one
    // named in the message.
    if (!arguments.empty())
        throw brimlet::host::usage_error("unexpected argument '" + arguments.front() + "'");
    // cross_compile and user_kernel have no row, since the first has a default and the second is
    // optional. A new mandatory option needs a row here as well as a value() call above.
    const std::pair<const char*, const std::string*> required[] = {
        {"--output-dir", &inputs.output_directory}, {"--loader", &inputs.loader_object},
        {"--loader-script", &inputs.loader_script}, {"--wrap-script", &inputs.wrap_script},
        {"--sdk-program", &inputs.sdk_program},     {"--test-kernel", &inputs.test_kernel},
        {"--mips-libraries", &inputs.mips_libraries},
    };
    for (const auto& [name, value] : required)
        if (value->empty())
            throw brimlet::host::usage_error(std::string(name) + " is required");
    return inputs;
}

// A failed run must not leave an earlier run's report looking current.
void remove_old_reports(const bench_inputs& inputs) {
    // The result of remove is ignored, since on a first run neither report exists yet.
    for (const char* name : {"/report.txt", "/report.json"})
        std::remove((inputs.output_directory + name).c_str());
}

void write_report(const bench_inputs& inputs, const char* name, const std::string& text) {
    brimlet::host::staged_file file(inputs.output_directory + "/" + name);
    file.write(std::vector<uint8_t>(text.begin(), text.end()));
    file.commit();
}

// All kernels at once: each case waits mostly on its own encoders and
// boots, and the three encoders of one kernel then share the same load.
std::vector<case_result> run_all(const std::vector<kernel_case>& cases, const bench_inputs& inputs) {
    // Declared before the futures and so destroyed after them: a future from std::async waits for
    // its task when destroyed, so no case can still be logging when the mutex goes.
    std::mutex log_lock;
    // The tasks get copies of this function, but the copies all refer to the one mutex. Progress
    // goes to stderr, which leaves stdout to the report.
    const progress_log log = [&log_lock](const std::string& id, const std::string& line) {
        std::lock_guard<std::mutex> hold(log_lock);
        std::fprintf(stderr, "bench: %s: %s\n", id.c_str(), line.c_str());
    };
    std::vector<std::future<case_result>> running;
    // The tasks hold references to the cases and inputs, so both must outlive the futures; in
    // bench() the temporary vector from prepare_cases lasts until run_all has returned.
    // launch::async starts each case now instead of putting it off until get().
    for (const kernel_case& c : cases)
        running.push_back(std::async(std::launch::async, run_case, std::cref(c), std::cref(inputs), log));

    std::vector<case_result> results;
    size_t failures = 0;
    // Collected in the order of the cases, whichever finishes first, so the results keep that
    // order too.
    for (std::future<case_result>& r : running) {
        try {
            // Waits for the case and rethrows what it threw. Catching it here lets the loop go on,
            // so that one run names the failure of each case that failed.
            results.push_back(r.get());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", program, e.what());
            ++failures;
        }
    }
    // One failure withholds the whole report: with 1 of 5 cases failed, the other four results are
    // dropped.
    if (failures != 0)
        throw brimlet::host::error(std::to_string(failures) + " of " + std::to_string(cases.size()) +
                          " kernels failed; no report written");
    return results;
}

int bench(int argc, char** argv) {
    const bench_inputs inputs = parse_arguments(argc, argv);
    remove_old_reports(inputs);
    // The old reports are gone before this long step starts, and nothing new is written until it
    // has returned a result for every case.
    const std::vector<case_result> results = run_all(prepare_cases(inputs), inputs);
    const std::string text = text_report(results);
    write_report(inputs, "report.txt", text);
    write_report(inputs, "report.json", json_report(results));
    // The same string went to report.txt, so the screen and the file show the same table.
    std::fputs(text.c_str(), stdout);
    std::printf("\nReports: %s/report.txt, %s/report.json\n", inputs.output_directory.c_str(),
                inputs.output_directory.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Failures leave bench() as exceptions; its return value of 0 is reached only after both
    // reports are committed.
    return brimlet::host::guarded_main(program, [&] { return bench(argc, argv); });
}
