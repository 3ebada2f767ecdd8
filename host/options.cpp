#include "host/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "host/interrupt.h"
#include "host/version.h"

namespace brimlet::host {

command_line::command_line(const char* tool, std::string usage) : tool_(tool), usage_(std::move(usage)) {}

command_line& command_line::flag(const char* name, char short_name, std::function<void()> seen) {
    options_.push_back({name, short_name, false, [seen](const std::string&) { seen(); }});
    return *this;
}

command_line& command_line::flag(const char* name, char short_name, bool& target) {
    return flag(name, short_name, [&target] { target = true; });
}

command_line& command_line::value(const char* name, char short_name,
                                  std::function<void(const std::string&)> take) {
    options_.push_back({name, short_name, true, std::move(take)});
    return *this;
}

command_line& command_line::value(const char* name, char short_name, std::string& target) {
    return value(name, short_name, [&target](const std::string& v) { target = v; });
}

const command_line::option* command_line::find(const std::string& name, char short_name) const {
    for (const option& o : options_)
        if (short_name ? o.short_name == short_name : o.name == name)
            return &o;
    return nullptr;
}

void command_line::print_and_exit(const std::string& text) const {
    std::fputs(text.c_str(), stdout);
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : exit_failure);
}

std::vector<std::string> command_line::parse(int argc, char* const* argv) const {
    std::vector<std::string> arguments;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            arguments.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        const bool is_long = arg[1] == '-';
        std::string shown;
        std::optional<std::string> attached;
        const option* o = nullptr;
        if (is_long) {
            const size_t equals = arg.find('=');
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            shown = "--" + name;
            if (equals != std::string::npos)
                attached = arg.substr(equals + 1);
            o = find(name, 0);
            if (!o && !attached && name == "help")
                print_and_exit(usage_);
            if (!o && !attached && name == "version")
                print_and_exit(std::string(tool_) + " " + project_version + "\n");
        } else {
            shown = arg.substr(0, 2);
            if (arg.size() > 2)
                attached = arg.substr(2);
            o = find("", arg[1]);
            if (!o && !attached && arg[1] == 'h')
                print_and_exit(usage_);
        }
        if (!o)
            throw usage_error("unknown option '" + (is_long ? shown : arg) + "' (see --help)");
        if (!o->takes_value) {
            if (attached)
                throw usage_error(shown + " takes no value");
            o->take("");
        } else if (attached) {
            o->take(*attached);
        } else if (i + 1 < argc) {
            o->take(argv[++i]);
        } else {
            throw usage_error(shown + " needs a value");
        }
    }
    return arguments;
}

namespace {

std::optional<uint64_t> digits_value(const std::string& digits, int base, bool& overflow) {
    const char* allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos)
        return std::nullopt;
    uint64_t value = 0;
    overflow = false;
    for (char c : digits) {
        const uint64_t digit = static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (value > (UINT64_MAX - digit) / static_cast<uint64_t>(base))
            overflow = true;
        value = value * static_cast<uint64_t>(base) + digit;
    }
    return value;
}

uint64_t parse_scaled(const std::string& what, const std::string& text, uint64_t min, uint64_t max,
                      bool suffix_allowed) {
    std::string digits = text;
    uint64_t scale = 1;
    const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (suffix_allowed && !digits.empty()) {
        const char last = digits.back();
        if (last == 'K' || last == 'k' || last == 'M' || last == 'm') {
            scale = last == 'K' || last == 'k' ? 1024 : 1024 * 1024;
            digits.pop_back();
        }
    }
    bool overflow = false;
    const std::optional<uint64_t> value = digits_value(hex ? digits.substr(2) : digits, hex ? 16 : 10, overflow);
    if (!value)
        throw usage_error(what + ": '" + text + "' is not a number");
    if (overflow || *value > UINT64_MAX / scale || *value * scale < min || *value * scale > max)
        throw usage_error(what + ": " + text + " is out of range (" + std::to_string(min) + " to " +
                          std::to_string(max) + ")");
    return *value * scale;
}

} // namespace

uint64_t parse_number(const std::string& what, const std::string& text, uint64_t min, uint64_t max) {
    return parse_scaled(what, text, min, max, false);
}

uint64_t parse_size(const std::string& what, const std::string& text, uint64_t min, uint64_t max) {
    return parse_scaled(what, text, min, max, true);
}

int guarded_main(const char* tool, const std::function<int()>& body) {
    int status = exit_failure;
    bool failed = true;
    std::string message;
    try {
        status = body();
        failed = false;
    } catch (const interrupted& stop) {
        end_by_signal(stop.signal);
    } catch (const usage_error& e) {
        status = exit_usage;
        message = e.what();
    } catch (const std::bad_alloc&) {
        message = "out of memory";
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "internal error: an unknown exception";
    }
    // What a tool printed must have reached its reader, or it failed.
    if (!failed && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        failed = true;
        message = std::string("cannot write to standard output: ") + std::strerror(errno);
        status = exit_failure;
    }
    if (failed)
        std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return status;
}

} // namespace brimlet::host
