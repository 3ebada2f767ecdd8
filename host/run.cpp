#include "host/run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/error.h"
#include "host/interrupt.h"

extern char** environ;

namespace brimlet::host {

namespace {

// posix_spawn_file_actions_t with its destroy on every way out.
struct file_actions {
    posix_spawn_file_actions_t actions;
    file_actions() { posix_spawn_file_actions_init(&actions); }
    ~file_actions() { posix_spawn_file_actions_destroy(&actions); }
    file_actions(const file_actions&) = delete;
    file_actions& operator=(const file_actions&) = delete;
};

// Our environment with `changes` (NAME=value) put in place of the entries
// they name, or added.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        entries.push_back(*entry);
    for (const std::string& change : changes) {
        const size_t equals = change.find('=');
        if (equals == std::string::npos)
            throw error("environment entry '" + change + "' has no '='");
        const std::string name = change.substr(0, equals + 1);
        bool replaced = false;
        for (std::string& entry : entries)
            if (entry.compare(0, name.size(), name) == 0) {
                entry = change;
                replaced = true;
            }
        if (!replaced)
            entries.push_back(change);
    }
    return entries;
}

std::vector<char*> pointers_to(const std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (const std::string& word : words)
        pointers.push_back(const_cast<char*>(word.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// posix_spawn does not say which step failed: a directory the program
// cannot start in is the likely one when there is a directory.
int directory_fault(const std::string& directory) {
    struct stat info;
    if (::stat(directory.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    return ::access(directory.c_str(), X_OK) == 0 ? 0 : errno;
}

void read_some(int& fd, std::string& sink) {
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
        sink.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

running_program::running_program(const run_request& request)
    : program_(request.argv.empty() ? "" : request.argv.front()), watch_errors_(request.watch_errors) {
    if (request.argv.empty())
        throw error("no program to run");
    check_interrupt();
    file_actions actions;
    std::vector<int> child_ends; // closed here once the child has its copies
    const auto close_child_ends = [&child_ends] {
        for (int fd : child_ends)
            ::close(fd);
        child_ends.clear();
    };
    // Every descriptor is opened close-on-exec, so a program another
    // thread starts meanwhile does not inherit it; dup2 into 0..2 clears
    // the flag in the child.
    const auto give = [&](const output& where, int target, int& capture_fd) {
        if (where.to == output::kind::file) {
            const int fd = ::open(where.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0)
                throw_system_error("cannot create " + where.path);
            files_.emplace_back(fd, where.path);
            posix_spawn_file_actions_adddup2(&actions.actions, fd, target);
        } else if (where.to == output::kind::capture) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0)
                throw_system_error("cannot run " + program_);
            capture_fd = ends[0];
            child_ends.push_back(ends[1]);
            posix_spawn_file_actions_adddup2(&actions.actions, ends[1], target);
        } else if (where.to == output::kind::with_stdout) {
            posix_spawn_file_actions_adddup2(&actions.actions, STDOUT_FILENO, target);
        }
    };
    try {
        if (!request.input.empty()) {
            const int fd = ::open(request.input.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                throw_system_error("cannot open " + request.input);
            child_ends.push_back(fd);
            posix_spawn_file_actions_adddup2(&actions.actions, fd, STDIN_FILENO);
        }
        give(request.standard_output, STDOUT_FILENO, out_fd_);
        give(request.standard_error, STDERR_FILENO, err_fd_);
        if (!request.directory.empty())
            posix_spawn_file_actions_addchdir_np(&actions.actions, request.directory.c_str());

        std::vector<std::string> environment;
        if (!request.environment.empty())
            environment = environment_with(request.environment);
        std::vector<char*> envp = pointers_to(environment);
        std::vector<char*> argv = pointers_to(request.argv);
        const int error = ::posix_spawnp(&pid_, argv[0], &actions.actions, nullptr, argv.data(),
                                         request.environment.empty() ? environ : envp.data());
        close_child_ends();
        if (error != 0) {
            pid_ = -1;
            const int fault = request.directory.empty() ? 0 : directory_fault(request.directory);
            errno = fault ? fault : error;
            throw_system_error(fault ? "cannot run " + program_ + " in '" + request.directory + "'"
                                     : "cannot run " + program_);
        }
    } catch (...) {
        close_child_ends();
        close_files();
        for (int* fd : {&out_fd_, &err_fd_})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        throw;
    }
    set_waited_child(pid_);
}

running_program::~running_program() {
    if (pid_ <= 0)
        return;
    // Not read any more: a program still writing gets EPIPE, not a wait.
    for (int* fd : {&out_fd_, &err_fd_})
        if (*fd >= 0)
            ::close(*fd);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    close_files();
}

void running_program::drain(run_result& result) {
    while (out_fd_ >= 0 || err_fd_ >= 0) {
        pollfd polls[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        if (::poll(polls, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw_system_error("cannot read the output of " + program_);
        }
        if (polls[0].revents)
            read_some(out_fd_, result.out);
        if (polls[1].revents) {
            const size_t before = result.err.size();
            read_some(err_fd_, result.err);
            if (watch_errors_ && result.err.size() > before)
                watch_errors_(pid_, result.err);
        }
    }
}

void running_program::close_files() {
    for (const auto& [fd, path] : files_)
        ::close(fd);
    files_.clear();
}

run_result running_program::wait() {
    if (pid_ <= 0)
        throw error("wait for " + program_ + ": it is not running");
    set_waited_child(pid_);
    run_result result;
    drain(result);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0)
        if (errno != EINTR)
            throw_system_error("cannot wait for " + program_);
    pid_ = -1;
    set_waited_child(0);
    // A failed close can be the first report of a failed write (NFS,
    // quotas).
    std::string unwritten;
    int fault = 0;
    for (const auto& [fd, path] : files_)
        if (::close(fd) != 0 && unwritten.empty()) {
            fault = errno;
            unwritten = path;
        }
    files_.clear();
    check_interrupt();
    if (!unwritten.empty()) {
        errno = fault;
        throw_system_error("cannot write " + unwritten);
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

run_result run_program(const run_request& request) { return running_program(request).wait(); }

void check_success(const run_result& result, const std::string& program) {
    if (result.signal)
        throw error(program + " was killed by signal " + std::to_string(result.signal) + " (" +
                    strsignal(result.signal) + ")");
    if (result.exit_code != 0)
        throw error(program + " failed (exit status " + std::to_string(result.exit_code) + ")");
}

run_result run_checked(const run_request& request) {
    run_result result = run_program(request);
    check_success(result, request.argv.front());
    return result;
}

std::string as_tool_argument(const std::string& path) {
    return !path.empty() && path[0] == '-' ? "./" + path : path;
}

} // namespace brimlet::host
