// The command line of every host tool, read one way:
//
//   --name VALUE or --name=VALUE; -x VALUE or -xVALUE where there is a
//   short name; options and arguments in any order; "--" ends the options;
//   "-" alone is an argument.  --help prints the usage to stdout and
//   --version one line, both with exit status 0.
//
// A wrong command line is one line "TOOL: message" on stderr and exit
// status 2; any other failure one such line and exit status 1.  Tools
// number their own outcomes from 3.
#ifndef BRIMLET_HOST_OPTIONS_H
#define BRIMLET_HOST_OPTIONS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/error.h"

namespace brimlet::host {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// The command line is wrong: what() is one line, without the tool's name.
// guarded_main ends the tool with exit_usage for it, with exit_failure for
// any other error.
struct usage_error : error {
    using error::error;
};

class command_line {
public:
    // `usage` is the whole --help text.
    command_line(const char* tool, std::string usage);

    // An option without a value; `seen` runs each time it is given.
    command_line& flag(const char* name, char short_name, std::function<void()> seen);
    command_line& flag(const char* name, char short_name, bool& target);
    // An option with a value; `take` runs with each value given.
    command_line& value(const char* name, char short_name, std::function<void(const std::string&)> take);
    command_line& value(const char* name, char short_name, std::string& target);

    // Applies the options in order and returns the arguments.  Throws
    // usage_error; --help and --version print and exit here.
    std::vector<std::string> parse(int argc, char* const* argv) const;

private:
    struct option {
        std::string name;
        char short_name;
        bool takes_value;
        std::function<void(const std::string&)> take;
    };
    const option* find(const std::string& name, char short_name) const;
    [[noreturn]] void print_and_exit(const std::string& text) const;

    const char* tool_;
    std::string usage_;
    std::vector<option> options_;
};

// A whole number written in decimal or as 0x hexadecimal, from `min` to
// `max`.  `what` names it in the usage_error: "WHAT: 'TEXT' is not a
// number" or "WHAT: TEXT is out of range (MIN to MAX)".
uint64_t parse_number(const std::string& what, const std::string& text, uint64_t min, uint64_t max);
// The same, with an optional K (KiB) or M (MiB) after the digits.
uint64_t parse_size(const std::string& what, const std::string& text, uint64_t min, uint64_t max);

// A tool's main: runs `body` and ends what it throws the shared way, with
// the message on stderr behind "TOOL: ".  An interrupt (host/interrupt.h)
// ends the tool by its signal.
int guarded_main(const char* tool, const std::function<int()>& body);

} // namespace brimlet::host

#endif
