#include "image/run_tool.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/error.h"
#include "host/interrupt.h"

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
            host::throw_system_error("cannot wait for a tool");
    }
    return status;
}

std::string shell_word(const std::string& word) {
    const char* plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string command_text_of(const std::vector<std::string>& argv, const std::string& directory) {
    std::string text = directory.empty() ? "" : "cd " + shell_word(directory) + " && ";
    for (size_t i = 0; i < argv.size(); ++i)
        text += (i ? " " : "") + shell_word(argv[i]);
    return text;
}

// output_fd: the child's stdout, or -1 to share ours.
void run_child(const std::vector<std::string>& argv, const std::string& directory, int output_fd,
               std::FILE* echo) {
    host::check_interrupt();
    if (echo) {
        std::fprintf(echo, "%s\n", command_text_of(argv, directory).c_str());
        std::fflush(echo);
    }
    std::vector<char*> pointers;
    for (const std::string& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    const std::string& tool = argv.at(0);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        host::throw_system_error("cannot run " + tool);
    pid_t child = ::fork();
    if (child < 0) {
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        errno = error;
        host::throw_system_error("cannot run " + tool);
    }
    if (child == 0)
        exec_child(pointers.data(), directory.empty() ? nullptr : directory.c_str(), output_fd, report[1]);

    host::set_waited_child(child);
    ::close(report[1]);
    child_failure failure{};
    ssize_t got;
    do
        got = ::read(report[0], &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = wait_for(child);
    host::set_waited_child(0);
    host::check_interrupt();

    if (got == static_cast<ssize_t>(sizeof failure)) {
        errno = failure.error;
        host::throw_system_error(failure.in_chdir ? "cannot run " + tool + " in '" + directory + "'"
                                            : "cannot run " + tool);
    }
    if (WIFSIGNALED(status))
        throw host::error(tool + " was killed by signal " + std::to_string(WTERMSIG(status)) +
                          " (" + strsignal(WTERMSIG(status)) + ")");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw host::error(tool + " failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
}

} // namespace

std::string command_text(const std::vector<std::string>& argv, const std::string& directory) {
    return command_text_of(argv, directory);
}

void run_tool(const std::vector<std::string>& argv, const std::string& directory, std::FILE* echo) {
    run_child(argv, directory, -1, echo);
}

void run_tool_to_file(const std::vector<std::string>& argv, const std::string& output) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        host::throw_system_error("cannot create " + output);
    try {
        run_child(argv, "", fd, nullptr);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        host::throw_system_error("cannot write " + output);
}

} // namespace brimlet::image
