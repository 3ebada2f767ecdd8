// brimlet-board: boots an image file on the emulated board, streams the
// console output, then prints how the boot ended.
#include <cstdio>
#include <string>
#include <vector>

#include "board/board.h"
#include "host/error.h"
#include "host/files.h"
#include "host/options.h"

namespace board = brimlet::board;
namespace host = brimlet::host;

namespace {

const char* const program = "brimlet-board";

// Exit statuses: success for a boot that reached the kernel, the shared
// ones for errors, then one for each other way a boot can end.
enum exit_status {
    // Statuses 1 and 2 are left free here because the usage text gives them to bad input and a
    // wrong command line. The values from 3 up are printed there too, so a change must be made in
    // both places.
    exit_kernel = 0,
    exit_halted = 3,
    exit_runaway = 4,
    exit_fault = 5,
};

// The defaults quoted here are copied by hand from board_config (ram_size, initial_status,
// uart_busy_reads, instruction_budget) and must change together with them.
const char usage[] =
    "Usage: brimlet-board [options] IMAGE\n"
    "\n"
    "Boots the ELF image IMAGE on the emulated MT7621 board as its boot monitor\n"
    "would, prints the console output as it appears, then a report of how the\n"
    "boot ended (outcome, pc, a0..a3, sp, Status, loader_state, instructions,\n"
    "wall time).\n"
    "\n"
    "Options (numbers in decimal or 0x hexadecimal, sizes may end in K or M):\n"
    "  --a0 N .. --a3 N      boot arguments (default 0)\n"
    "  --status N            Status at entry (default 0x00400004)\n"
    "  --ram-size SIZE       RAM in bytes (default 128M)\n"
    "  --busy-reads N        LSR reads that see the transmitter busy after each\n"
    "                        character (default 3)\n"
    "  --budget N            instructions before the boot counts as a run-away\n"
    "                        (default 4000000000)\n"
    "  --run-kernel          keep running the kernel after the hand-off until it\n"
    "                        halts\n"
    "  --dump ADDR:LEN:FILE after the boot, write LEN bytes of RAM from ADDR\n"
    "                        (KSEG0, KSEG1 or physical) to FILE; may be repeated.\n"
    "                        The range and FILE's directory are checked before\n"
    "                        the boot; FILE appears only once it is complete\n"
    "  --show-cp0            after the report, each CP0 write (pc, register, value)\n"
    "  --show-cache          after the report, each cache operation (pc, operation,\n"
    "                        address); a 12 MB kernel makes about a million\n"
    "  --show-uart           after the report, each UART register access\n"
    "  -h, --help            this text\n"
    "      --version         the version\n"
    "\n"
    "Exit status: 0 kernel entered (or halted with --run-kernel), 1 bad input or\n"
    "failed dump, 2 wrong command line, 3 halted before the kernel, 4 run-away,\n"
    "5 CPU fault.\n";

// One --dump option, split up. The address stays as the user gave it, KSEG0, KSEG1 or physical;
// translating it is left to the board.
struct dump_request {
    std::string text; // as given, for messages
    uint32_t address = 0, length = 0;
    std::string file;
};

// The upper bound passed to the parser is what makes the narrowing cast lossless.
uint32_t parse_word(const std::string& what, const std::string& text) {
    return static_cast<uint32_t>(host::parse_number(what, text, 0, UINT32_MAX));
}

dump_request parse_dump(const std::string& text) {
    const size_t first = text.find(':');
    // With no first colon, npos is carried over as the second result. Searching from npos + 1
    // would wrap to 0 and start again at the front. The single test below thus covers either colon
    // missing, and an empty FILE as well.
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos || second + 1 == text.size())
        throw host::usage_error("--dump: expected ADDR:LEN:FILE, got '" + text + "'");
    dump_request dump;
    dump.text = text;
    dump.address = parse_word("--dump address", text.substr(0, first));
    // The lower bound of 1 is there to refuse an empty dump.
    dump.length = static_cast<uint32_t>(
        host::parse_size("--dump length", text.substr(first + 1, second - first - 1), 1, UINT32_MAX));
    dump.file = text.substr(second + 1);
    return dump;
}

struct options {
    board::board_config config;
    uint32_t args[4] = {0, 0, 0, 0};
    std::vector<dump_request> dumps;
    std::string image;
    bool show_cp0 = false, show_cache = false, show_uart = false;
};

options parse_options(int argc, char** argv) {
    options o;
    host::command_line line(program, usage);
    // Each handler copies i, since the loop variable is gone by the time parsing calls it, but
    // refers to o, which lives until the function returns. The names are static, so the handler
    // can use them without a capture.
    for (int i = 0; i < 4; ++i) {
        static const char* const names[] = {"a0", "a1", "a2", "a3"};
        line.value(names[i], 0, [&o, i](const std::string& v) {
            o.args[i] = parse_word(std::string("--") + names[i], v);
        });
    }
    line.value("status", 0, [&o](const std::string& v) { o.config.initial_status = parse_word("--status", v); })
        .value("ram-size", 0, [&o](const std::string& v) {
            o.config.ram_size = static_cast<uint32_t>(host::parse_size("--ram-size", v, 1, UINT32_MAX));
        })
        .value("busy-reads", 0, [&o](const std::string& v) { o.config.uart_busy_reads = parse_word("--busy-reads", v); })
        .value("budget", 0, [&o](const std::string& v) {
            o.config.instruction_budget = host::parse_number("--budget", v, 1, UINT64_MAX);
        })
        .flag("run-kernel", 0, o.config.run_kernel)
        .value("dump", 0, [&o](const std::string& v) { o.dumps.push_back(parse_dump(v)); })
        .flag("show-cp0", 0, o.show_cp0)
        .flag("show-cache", 0, o.show_cache)
        .flag("show-uart", 0, o.show_uart);
    // The handlers above fill o during this call; what comes back are the arguments that are not
    // options, and exactly one is accepted.
    const std::vector<std::string> arguments = line.parse(argc, argv);
    if (arguments.empty())
        throw host::usage_error("no image given (see --help)");
    if (arguments.size() > 1)
        throw host::usage_error("more than one image given: '" + arguments[0] + "', '" + arguments[1] + "'");
    o.image = arguments[0];
    // UART accesses are recorded only on request, so the flag must reach the config before the
    // board is built. CP0 writes and cache operations are recorded by default, and their flags
    // only choose whether to print them.
    o.config.record_uart_accesses = o.show_uart;
    return o;
}

// Before the boot, so a long boot does not end in a refused dump: the range
// lies in RAM, and a file can be made where the dump goes.
void check_dump(const board::board& b, const dump_request& dump) {
    try {
        b.check_ram_range(dump.address, dump.length);
        // Never committed: it only proves that a file can be created there, and is dropped at the
        // end of the block.
        brimlet::host::staged_file trial(dump.file);
    } catch (const std::runtime_error& e) {
        // The option's own text goes in front, so that with several dumps the message tells which
        // one was refused.
        throw host::error("--dump " + dump.text + ": " + e.what());
    }
}

void write_dump(const board::board& b, const dump_request& dump) {
    brimlet::host::staged_file file(dump.file);
    // If reading or writing throws, commit is not reached and FILE does not appear half written.
    file.write(b.read(dump.address, dump.length));
    file.commit();
}

// Serves every record type for which board has a describe overload.
template <typename Record>
void show(const char* title, const std::vector<Record>& records) {
    std::printf("-- %s: %zu --\n", title, records.size());
    for (const Record& record : records)
        std::printf("%s\n", board::describe(record).c_str());
}

// Both kernel outcomes count as success; kernel_halted arises only with --run-kernel. Without a
// default label a compiler can warn about a new outcome missing here, and the final return covers
// a value outside the enumerators.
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

int run(int argc, char** argv) {
    const options o = parse_options(argc, argv);
    board::board b(o.config);
    // The image is loaded before the dumps are checked, and both come before the boot, so bad
    // input is reported without waiting for it.
    b.load_elf_file(o.image);
    for (const dump_request& dump : o.dumps)
        check_dump(b, dump);
    bool line_open = false;
    b.set_wire_listener([&line_open](uint8_t byte) {
        std::fputc(byte, stdout);
        // Tracks whether the console is in the middle of a line. After "ok\n" it is false; after
        // "ok" it is true, and one newline is added below so that the report starts on a line of
        // its own.
        line_open = byte != '\n' && byte != '\r';
        if (!line_open)
            std::fflush(stdout);
    });
    const board::boot_report report = b.boot(o.args);
    if (line_open)
        std::fputc('\n', stdout);
    std::fputs("-- board --\n", stdout);
    std::fputs(board::summary(report).c_str(), stdout);
    if (o.show_cp0)
        show("cp0 writes", report.cp0_writes);
    if (o.show_cache)
        show("cache operations", report.cache_ops);
    if (o.show_uart)
        show("uart accesses", report.uart_log);
    // The report is pushed out before any dump is written, since a failing dump leaves this
    // function by an exception.
    std::fflush(stdout);
    // Dumps are written however the boot ended, a fault or run-away included. The first that fails
    // keeps the later ones from being written and replaces the boot's exit status.
    for (const dump_request& dump : o.dumps)
        write_dump(b, dump);
    return exit_status_of(report.end);
}

} // namespace

int main(int argc, char** argv) {
    return host::guarded_main(program, [&] { return run(argc, argv); });
}
