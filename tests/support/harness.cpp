#include "tests/support/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

constexpr int permission_overrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};

// Out of the bounding and inheritable sets too, or the exec of a program
// as root would give them back.
bool drop_permission_overrides() {
    for (int capability : permission_overrides)
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int capability : permission_overrides) {
        const uint32_t bit = 1u << (capability % 32);
        __user_cap_data_struct& word = data[capability / 32];
        word.effective &= ~bit;
        word.permitted &= ~bit;
        word.inheritable &= ~bit;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Between fork and exec: only async-signal-safe calls.  argv[0] is looked
// up in PATH.
[[noreturn]] void exec_child(const std::vector<char*>& argv, const std::vector<char*>& envp,
                             const run_options& options, int out_fd, int err_fd) {
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    if (!options.input_file.empty()) {
        const int in = ::open(options.input_file.c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, STDIN_FILENO) < 0)
            ::_exit(126);
    }
    ::signal(SIGXFSZ, SIG_IGN);
    if (options.file_size_limit != RLIM_INFINITY) {
        rlimit limit{options.file_size_limit, options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(126);
    }
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0)
        ::_exit(126);
    if (options.honour_permissions && ::geteuid() == 0 && !drop_permission_overrides())
        ::_exit(126);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Reads both pipes to their ends; sends the signal of `options` once its
// text is on stderr.
void drain(int (&fds)[2], std::string& out, std::string& err, pid_t child, const run_options& options) {
    bool signalled = options.signal_after.empty();
    pollfd polls[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(polls, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        for (int i = 0; i < 2; ++i) {
            if (polls[i].fd < 0 || !(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t got = ::read(polls[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
                if (!signalled && err.find(options.signal_after) != std::string::npos) {
                    ::kill(child, options.signal);
                    signalled = true;
                }
            } else {
                ::close(polls[i].fd);
                polls[i].fd = -1;
                --open_count;
            }
        }
    }
}

} // namespace

run_result run(const std::vector<std::string>& argv, const run_options& options) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.push_back(*e);
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> argv_pointers, env_pointers;
    for (const std::string& a : argv)
        argv_pointers.push_back(const_cast<char*>(a.c_str()));
    argv_pointers.push_back(nullptr);
    for (const std::string& e : environment)
        env_pointers.push_back(const_cast<char*>(e.c_str()));
    env_pointers.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        fail("pipe");
    pid_t child = ::fork();
    if (child < 0)
        fail("fork");
    if (child == 0)
        exec_child(argv_pointers, env_pointers, options, out_pipe[1], err_pipe[1]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    run_result result;
    int read_ends[2] = {out_pipe[0], err_pipe[0]};
    drain(read_ends, result.out, result.err, child, options);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            fail("waitpid");
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

temp_dir::temp_dir() {
    char name[] = "/tmp/brimlet-image-test.XXXXXX";
    if (!::mkdtemp(name))
        fail("mkdtemp");
    path_ = name;
    // Readable by others, for runs that drop root.
    ::chmod(path_.c_str(), 0755);
}

temp_dir::~temp_dir() {
    ::nftw(path_.c_str(),
           [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
           FTW_DEPTH | FTW_PHYS);
}

bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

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

bytes random_bytes(size_t size, uint32_t seed) {
    bytes data(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : data) {
        // xorshift32: cheap, and random enough that LZMA finds no matches.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return data;
}

uint16_t le16(const bytes& data, size_t offset) {
    return static_cast<uint16_t>(data.at(offset) | data.at(offset + 1) << 8);
}
uint32_t le32(const bytes& data, size_t offset) {
    return le16(data, offset) | uint32_t(le16(data, offset + 2)) << 16;
}
uint64_t le64(const bytes& data, size_t offset) {
    return le32(data, offset) | uint64_t(le32(data, offset + 4)) << 32;
}

std::string padded_stub_loader(const temp_dir& dir, uint32_t padding) {
    const std::string path = dir / "padded_loader.o";
    const std::string pad = dir / "padding.bin";
    write_file(pad, {});
    if (::truncate(pad.c_str(), padding) != 0)
        fail("truncate " + pad);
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
    built.result = run(argv);
    if (built.result.exit_code == 0)
        built.image = read_file(built.image_path);
    return built;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace test_support
