// Running another program: an argument vector straight to posix_spawnp,
// never a shell, so no file name can change the command.  posix_spawn, not
// fork: a fork of a large process (the sanitizers' shadow memory, many
// boards) copies its page tables first.
//
// A tool that catches interrupts (host/interrupt.h) passes the signal on
// to the program it waits for, and stops with host::interrupted once the
// program has ended.
#ifndef BRIMLET_HOST_RUN_H
#define BRIMLET_HOST_RUN_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace brimlet::host {

// Where the program's standard output or standard error goes.
struct output {
    enum class kind { ours, file, capture, with_stdout };
    kind to = kind::ours;
    std::string path; // kind::file: created or truncated

    static output ours() { return {}; }
    static output file(std::string path) { return {kind::file, std::move(path)}; }
    // Into run_result::out or ::err.
    static output captured() { return {kind::capture, ""}; }
    // Standard error only: wherever standard output goes.
    static output with_stdout() { return {kind::with_stdout, ""}; }
};

struct run_request {
    std::vector<std::string> argv;        // argv[0] is searched in PATH
    std::string directory;                // where it starts, if not here
    std::vector<std::string> environment; // NAME=value, in place of ours or added
    std::string input;                    // a file as its standard input, if not ours
    output standard_output;
    output standard_error;
    // With captured standard error: called with all of it so far each
    // time more arrives.
    std::function<void(pid_t program, const std::string& errors)> watch_errors;
};

struct run_result {
    int exit_code = -1; // -1 if a signal ended it
    int signal = 0;     // the signal that ended it, if one did
    std::string out, err; // what was captured
    bool succeeded() const { return signal == 0 && exit_code == 0; }
    // As a shell shows it: the exit code, or 128 + the signal.
    int status() const { return signal ? 128 + signal : exit_code; }
};

// A program started and not yet waited for, so several can run at once.
class running_program {
public:
    // Throws host::error "cannot run PROGRAM: <reason>" (or "... in
    // 'DIRECTORY': <reason>"), "cannot create FILE: <reason>" or "cannot
    // open FILE: <reason>" if it cannot be started.
    explicit running_program(const run_request& request);
    // Waits for it if wait() was not called.
    ~running_program();
    running_program(const running_program&) = delete;
    running_program& operator=(const running_program&) = delete;

    pid_t pid() const { return pid_; }
    // Reads what is captured to its end and waits for the program; once.
    run_result wait();

private:
    void drain(run_result& result);
    void close_files();

    std::string program_;
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1; // read ends of the captures
    std::vector<std::pair<int, std::string>> files_; // output files, checked on close
    std::function<void(pid_t, const std::string&)> watch_errors_;
};

// Starts the program and waits for it.
run_result run_program(const run_request& request);

// Throws host::error unless the program exited with status 0: "PROGRAM
// failed (exit status N)" or "PROGRAM was killed by signal N (NAME)".
void check_success(const run_result& result, const std::string& program);

// Both: for a program whose failure ends the caller's work.
run_result run_checked(const run_request& request);

// A path handed to a program as an argument: one that starts with '-'
// would be read as an option, so it gets a "./" in front.
std::string as_tool_argument(const std::string& path);

} // namespace brimlet::host

#endif
