#include "image/run_tool.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image/build_error.h"

namespace brimlet::image {

namespace {

// Why the child did not get to run the tool.
struct child_failure {
    int in_chdir; // else in execvp
    int error;
};

// In the child between fork and exec only async-signal-safe calls are
// allowed, so a failure is sent back as bare numbers through a pipe that
// exec closes on success.
[[noreturn]] void exec_child(char* const* argv, const char* directory, int output_fd, int report_fd) {
    child_failure failure{1, 0};
    if (output_fd >= 0 && ::dup2(output_fd, STDOUT_FILENO) < 0) {
        failure = {0, errno};
    } else if (directory && ::chdir(directory) != 0) {
        failure.error = errno;
    } else {
        ::execvp(argv[0], argv);
        failure = {0, errno};
    }
    ssize_t ignored = ::write(report_fd, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

int wait_for(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw_system_error("cannot wait for a tool");
    }
    return status;
}

// output_fd: the child's stdout, or -1 to share ours.
void run_child(const std::vector<std::string>& argv, const std::string& directory, int output_fd) {
    std::vector<char*> pointers;
    for (const std::string& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    const std::string& tool = argv.at(0);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw_system_error("cannot run " + tool);
    pid_t child = ::fork();
    if (child < 0) {
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        errno = error;
        throw_system_error("cannot run " + tool);
    }
    if (child == 0)
        exec_child(pointers.data(), directory.empty() ? nullptr : directory.c_str(), output_fd, report[1]);

    ::close(report[1]);
    child_failure failure{};
    ssize_t got;
    do
        got = ::read(report[0], &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = wait_for(child);

    if (got == static_cast<ssize_t>(sizeof failure)) {
        errno = failure.error;
        throw_system_error(failure.in_chdir ? "cannot run " + tool + " in '" + directory + "'"
                                            : "cannot run " + tool);
    }
    if (WIFSIGNALED(status))
        throw build_error(tool + " was killed by signal " + std::to_string(WTERMSIG(status)) +
                          " (" + strsignal(WTERMSIG(status)) + ")");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw build_error(tool + " failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
}

} // namespace

void run_tool(const std::vector<std::string>& argv, const std::string& directory) {
    run_child(argv, directory, -1);
}

void run_tool_to_file(const std::vector<std::string>& argv, const std::string& output) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw_system_error("cannot create " + output);
    try {
        run_child(argv, "", fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw_system_error("cannot write " + output);
}

} // namespace brimlet::image
