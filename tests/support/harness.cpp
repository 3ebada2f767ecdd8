/*
 * Runs programs for the tests and manages the files they work on. A command goes through
 * with_limits, which puts wrapper programs in front of it where the options ask for them, and then
 * to the host library, which hands back the exit code and the captured output. The two builders
 * write under fixed names in the caller's temp_dir and run the tools there, so that directory must
 * outlive the paths they return, and a second call on it replaces the first one's files.
 */
#include "tests/support/harness.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "host/files.h"
#include "host/random.h"

namespace test_support {

namespace {

// Reads errno, so it belongs straight after the call that failed.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// What posix_spawn cannot set up in the child, util-linux's prlimit and
// setpriv do before they exec the program in their place (same pid).
std::vector<std::string> with_limits(const std::vector<std::string>& argv, const run_options& options) {
    // Each wrapper execs what follows its "--", so a limit of 4096 on {tool, x} gives prlimit
    // --fsize=4096 -- tool x. Without the "--" a wrapper could take the program's options as its
    // own.
    std::vector<std::string> wrapped;
    if (options.file_size_limit != RLIM_INFINITY)
        wrapped.insert(wrapped.end(), {"prlimit", "--fsize=" + std::to_string(options.file_size_limit), "--"});
    // Out of the inheritable and bounding sets, or the exec of a program
    // as root would give them back.
    if (options.honour_permissions && ::geteuid() == 0)
        wrapped.insert(wrapped.end(), {"setpriv", "--inh-caps=-dac_override,-dac_read_search",
                                       "--bounding-set=-dac_override,-dac_read_search", "--"});
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

} // namespace

run_result run(const std::vector<std::string>& argv, const run_options& options) {
    // Ignored signals stay ignored across exec: a write past the file size
    // limit fails with EFBIG instead of ending the program.
    ::signal(SIGXFSZ, SIG_IGN);
    brimlet::host::run_request request;
    request.argv = with_limits(argv, options);
    request.directory = options.directory;
    request.environment = options.environment;
    request.input = options.input_file;
    request.standard_output = brimlet::host::output::captured();
    request.standard_error = brimlet::host::output::captured();
    bool sent = false;
    if (!options.signal_after.empty()) {
        // The captured references stay valid because run_program finishes before this function
        // returns. The flag holds it to one signal even if a later call sees the same text again.
        request.watch_errors = [&](pid_t program, const std::string& errors) {
            if (!sent && errors.find(options.signal_after) != std::string::npos) {
                ::kill(program, options.signal);
                sent = true;
            }
        };
    }
    return brimlet::host::run_program(request);
}

temp_dir::temp_dir() {
    // An array, not a pointer to the literal, because mkdtemp writes the chosen name over the X's.
    char name[] = "/tmp/brimlet-image-test.XXXXXX";
    if (!::mkdtemp(name))
        fail("mkdtemp");
    path_ = name;
    // Readable by others, for runs that drop root.
    ::chmod(path_.c_str(), 0755);
}

// FTW_DEPTH visits a directory after its contents, so remove finds it empty; FTW_PHYS keeps the
// walk from following symbolic links to files outside.
temp_dir::~temp_dir() {
    ::nftw(path_.c_str(),
           [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
           FTW_DEPTH | FTW_PHYS);
}

bytes read_file(const std::string& path) { return brimlet::host::read_whole_file(path, "test file"); }

void write_file(const std::string& path, const bytes& data) { brimlet::host::write_whole_file(path, data); }

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        fail("opendir " + path);
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bytes random_bytes(size_t size, uint32_t seed) { return brimlet::host::random_source(seed).bytes(size); }

std::string padded_stub_loader(const temp_dir& dir, uint32_t padding) {
    const std::string path = dir / "padded_loader.o";
    const std::string pad = dir / "padding.bin";
    // truncate needs an existing file; it then extends the empty one with zero bytes.
    write_file(pad, {});
    if (::truncate(pad.c_str(), padding) != 0)
        fail("truncate " + pad);
    // objcopy forms the symbol from the input name as given, so it must run in the directory and
    // see plain padding.bin: a full path would yield another symbol, and the rename to
    // texts_padding would miss it.
    run_options in_dir;
    in_dir.directory = dir.path();
    run_result r = run({cross_prefix() + "objcopy", "-I", "binary", "-O", "elf32-tradlittlemips", "-B", "mips",
                        "--rename-section", ".data=.rodata.texts_padding,alloc,load,readonly,data,contents",
                        "--redefine-sym", "_binary_padding_bin_start=texts_padding", "padding.bin", "padding.o"},
                       in_dir);
    if (r.exit_code != 0)
        throw std::runtime_error("objcopy of the padding failed: " + r.err);
    r = run({cross_prefix() + "ld", "-r", "-o", path, stub_loader(), dir / "padding.o"});
    if (r.exit_code != 0)
        throw std::runtime_error("ld -r of the padded loader failed: " + r.err);
    return path;
}

built_image build_image(const temp_dir& dir, const bytes& kernel,
                        const std::vector<std::string>& extra_arguments,
                        const std::string& loader_object) {
    built_image built;
    built.kernel = kernel;
    built.kernel_path = dir / "kernel.bin";
    built.image_path = dir / "image.elf";
    built.keep_dir = dir / "keep";
    write_file(built.kernel_path, kernel);
    std::vector<std::string> argv = {mkimage_tool(), "--kernel", built.kernel_path,
                                     "--output", built.image_path, "--loader", loader_object,
                                     "--loader-script", loader_script(), "--wrap-script",
                                     wrap_script(), "--cross-compile", cross_prefix(),
                                     "--keep", built.keep_dir};
    argv.insert(argv.end(), extra_arguments.begin(), extra_arguments.end());
    // A failed run is not thrown: the caller finds it in result, so a test can also check that the
    // tool refuses its input.
    built.result = run(argv);
    if (built.result.exit_code == 0)
        built.image = read_file(built.image_path);
    return built;
}

// Empty lines inside the text are kept, and a final line feed adds no empty line after it.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace test_support
