// brimlet-board: boots an image file on the emulated board, streams the
// console output, then prints how the boot ended.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "board/board.h"

namespace board = brimlet::board;

namespace {

// Exit statuses: success for a boot that reached the kernel, one distinct
// value for each other way a boot can end.
enum exit_status {
    exit_kernel = 0,
    exit_bad_input = 1,
    exit_halted = 2,
    exit_runaway = 3,
    exit_fault = 4,
};

const char usage[] =
    "usage: brimlet-board [options] IMAGE\n"
    "\n"
    "Boots the ELF image IMAGE on the emulated MT7621 board as its boot monitor\n"
    "would, prints the console output as it appears, then a report of how the\n"
    "boot ended (outcome, pc, a0..a3, sp, Status, loader_state, instructions,\n"
    "wall time).\n"
    "\n"
    "options (numbers in decimal or 0x hexadecimal, sizes may end in K or M):\n"
    "  --a0 N .. --a3 N      boot arguments (default 0)\n"
    "  --status N            Status at entry (default 0x00400004)\n"
    "  --ram-size N          RAM in bytes (default 128M)\n"
    "  --busy-reads N        LSR reads that see the transmitter busy after each\n"
    "                        character (default 3)\n"
    "  --budget N            instructions before the boot counts as a run-away\n"
    "                        (default 4000000000)\n"
    "  --run-kernel          keep running the kernel after the hand-off until it\n"
    "                        halts\n"
    "  --dump ADDR:LEN:FILE  after the boot, write LEN bytes of RAM from ADDR\n"
    "                        (KSEG0, KSEG1 or physical) to FILE; may be repeated\n"
    "  --help                this text\n"
    "\n"
    "exit status: 0 kernel entered (or halted with --run-kernel), 1 bad input,\n"
    "2 halted before the kernel, 3 run-away, 4 CPU fault\n";

struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

uint64_t parse_number(const std::string& text, const std::string& what) {
    if (text.empty() || text[0] == '-')
        throw usage_error(what + ": not a number: '" + text + "'");
    errno = 0;
    char* end = nullptr;
    uint64_t value = std::strtoull(text.c_str(), &end, 0);
    uint64_t scale = 1;
    if (*end == 'K' || *end == 'k')
        scale = 1024, ++end;
    else if (*end == 'M' || *end == 'm')
        scale = 1024 * 1024, ++end;
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > UINT64_MAX / scale)
        throw usage_error(what + ": not a number: '" + text + "'");
    return value * scale;
}

uint32_t parse_word(const std::string& text, const std::string& what) {
    const uint64_t value = parse_number(text, what);
    if (value > UINT32_MAX)
        throw usage_error(what + ": " + text + " does not fit 32 bits");
    return static_cast<uint32_t>(value);
}

struct dump_request {
    uint32_t address = 0, length = 0;
    std::string file;
};

dump_request parse_dump(const std::string& text) {
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos || second + 1 == text.size())
        throw usage_error("--dump: expected ADDR:LEN:FILE, got '" + text + "'");
    dump_request dump;
    dump.address = parse_word(text.substr(0, first), "--dump address");
    dump.length = parse_word(text.substr(first + 1, second - first - 1), "--dump length");
    dump.file = text.substr(second + 1);
    return dump;
}

struct options {
    board::board_config config;
    uint32_t args[4] = {0, 0, 0, 0};
    std::vector<dump_request> dumps;
    std::string image;
    bool help = false;
};

options parse_options(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw usage_error(arg + ": missing value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg.size() == 4 && arg.compare(0, 3, "--a") == 0 && arg[3] >= '0' && arg[3] <= '3') {
            o.args[arg[3] - '0'] = parse_word(value(), arg);
        } else if (arg == "--status") {
            o.config.initial_status = parse_word(value(), arg);
        } else if (arg == "--ram-size") {
            o.config.ram_size = parse_word(value(), arg);
        } else if (arg == "--busy-reads") {
            o.config.uart_busy_reads = parse_word(value(), arg);
        } else if (arg == "--budget") {
            o.config.instruction_budget = parse_number(value(), arg);
        } else if (arg == "--run-kernel") {
            o.config.run_kernel = true;
        } else if (arg == "--dump") {
            o.dumps.push_back(parse_dump(value()));
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw usage_error("unknown option " + arg + " (see --help)");
        } else if (o.image.empty()) {
            o.image = arg;
        } else {
            throw usage_error("more than one image given: " + o.image + ", " + arg);
        }
    }
    if (o.image.empty() && !o.help)
        throw usage_error("no image given (see --help)");
    return o;
}

void write_dump(const board::board& b, const dump_request& dump) {
    const std::vector<uint8_t> bytes = b.read(dump.address, dump.length);
    std::ofstream out(dump.file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw board::board_error(dump.file + ": cannot write dump: " + std::strerror(errno));
}

int exit_status_of(board::outcome end) {
    switch (end) {
    case board::outcome::kernel_entered:
    case board::outcome::kernel_halted: return exit_kernel;
    case board::outcome::halted: return exit_halted;
    case board::outcome::runaway: return exit_runaway;
    case board::outcome::fault: return exit_fault;
    }
    return exit_fault;
}

int run(const options& o) {
    board::board b(o.config);
    b.load_elf_file(o.image);
    bool line_open = false;
    b.set_wire_listener([&line_open](uint8_t byte) {
        std::fputc(byte, stdout);
        line_open = byte != '\n' && byte != '\r';
        if (!line_open)
            std::fflush(stdout);
    });
    const board::boot_report report = b.boot(o.args);
    if (line_open)
        std::fputc('\n', stdout);
    std::fputs("-- board --\n", stdout);
    std::fputs(board::summary(report).c_str(), stdout);
    std::fflush(stdout);
    for (const dump_request& dump : o.dumps)
        write_dump(b, dump);
    return exit_status_of(report.end);
}

} // namespace

int main(int argc, char** argv) {
    try {
        const options o = parse_options(argc, argv);
        if (o.help) {
            std::fputs(usage, stdout);
            return 0;
        }
        return run(o);
    } catch (const usage_error& e) {
        std::fprintf(stderr, "brimlet-board: %s\n", e.what());
        return exit_bad_input;
    } catch (const board::board_error& e) {
        std::fprintf(stderr, "brimlet-board: %s\n", e.what());
        return exit_bad_input;
    }
}
