// The console as the loader runs it: cross-compiled, linked by the loader's
// link script and booted on the emulated board, one boot per case.  The
// driver reads its case from RAM (driver_record.h) and leaves its results
// there; the board reports the bytes on the wire and the UART accesses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "board/board.h"
#include "tests/console/console_cases.h"
#include "tests/console/driver_record.h"
#include "tests/support/build_paths.h"

using namespace console_cases;
using namespace console_driver;
namespace board = brimlet::board;

namespace {

std::string driver_elf() { return test_support::built("tests/console/console_driver.elf"); }
// The second driver has its own console_output, which records each piece it is handed in the
// result area and leaves the UART alone, so cases booted with it look at piece_count and pieces,
// not at the wire.
std::string pieces_elf() { return test_support::built("tests/console/console_pieces_driver.elf"); }

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Copies the record's bytes as the host lays them out, so T must be trivially copyable and host
// and driver must agree on its field order, sizes, padding and byte order.
template <typename T> std::vector<uint8_t> bytes_of_record(const T& record) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    return bytes;
}

// One boot of a driver with one planted case.
class driver_boot {
public:
    // Plant data first, then call boot, then read result(): the case record carries the addresses
    // plant returned, and result() stays all zero until boot has copied the driver's answer back.
    explicit driver_boot(const std::string& elf, const board::board_config& config = {})
        : board_(config) {
        // Loading comes before the clearing below, so nothing the load puts in the result area
        // survives it. A call that never comes back then leaves returned at 0, which the fatal
        // cases check for.
        board_.load_elf_file(elf);
        // The result area starts out clear whatever RAM held.
        board_.write(result_address, std::vector<uint8_t>(sizeof(driver_result), 0));
    }

    // Copies bytes into the data area; returns their address.
    uint32_t plant(const std::vector<uint8_t>& bytes) {
        const uint32_t at = data_address + data_used_;
        // Moves on to the next multiple of 4 strictly above the size, so the following plant
        // starts aligned and 1 to 4 untouched bytes separate the two. A size of 5 takes 8 bytes, 8
        // takes 12, and an empty vector takes 4 and so still gets an address of its own.
        data_used_ += (static_cast<uint32_t>(bytes.size()) + 4) & ~3u;
        // Checked before the write, so a case that does not fit throws without touching RAM.
        // Filling the area exactly is allowed.
        if (data_used_ > data_size)
            throw std::runtime_error("case data does not fit the data area");
        board_.write(at, bytes);
        return at;
    }
    uint32_t plant_text(const std::string& text) {
        std::vector<uint8_t> bytes = bytes_of(text);
        // The driver sees a C string, so the closing zero is planted too and counts towards the
        // size: "abc" is 4 bytes and uses up 8.
        bytes.push_back(0);
        return plant(bytes);
    }

    board::boot_report boot(const driver_case& c) {
        board_.write(case_address, bytes_of_record(c));
        // The four boot arguments stay zero because the case reaches the driver through RAM at
        // case_address.
        const uint32_t args[4] = {0, 0, 0, 0};
        board::boot_report report = board_.boot(args);
        // Read back however the boot ended, so after a fault or a fatal halt result() holds
        // whatever the driver had stored by then.
        const std::vector<uint8_t> raw = board_.read(result_address, sizeof(driver_result));
        std::memcpy(&result_, raw.data(), sizeof(driver_result));
        return report;
    }

    const driver_result& result() const { return result_; }
    board::board& the_board() { return board_; }

private:
    board::board board_;
    // Bytes of the data area handed out so far; it stays a multiple of 4, which keeps each planted
    // address aligned relative to data_address.
    uint32_t data_used_ = 0;
    driver_result result_ = {};
};

driver_case print_case_record(driver_boot& boot, const print_case& c) {
    if (c.args.size() > case_words)
        throw std::runtime_error("case passes more words than the driver hands on");
    // The format is planted first and the text arguments follow in order. For "[%-8s]" with "abc"
    // the format takes 7 bytes with its zero, so "abc" lands 8 bytes after it. Words without an
    // argument stay 0.
    driver_case record = {mode_print, boot.plant_text(c.format), {}};
    // A text argument becomes the address of its planted copy, as %s needs a pointer; other
    // arguments are passed on as the word itself.
    for (size_t i = 0; i < c.args.size(); ++i)
        record.words[i] = c.args[i].is_text ? boot.plant_text(c.args[i].text) : c.args[i].word;
    return record;
}

// Every word stored into THR is the byte on the wire widened with its sign.
void expect_sign_extended_stores(const board::boot_report& report) {
    // The loop indexes both lists by the same i, so their lengths must match first. A failure here
    // leaves this helper but not the test that called it.
    ASSERT_EQ(report.thr_words.size(), report.wire.size());
    for (size_t i = 0; i < report.wire.size(); ++i) {
        // Reading the byte as int8_t before widening copies bit 7 into the upper 24 bits: 0x41
        // becomes 0x00000041, while 0x80 becomes 0xFFFFFF80.
        const auto widened = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(report.wire[i])));
        EXPECT_EQ(report.thr_words[i], widened) << "byte " << i;
    }
}

// Halting alone does not show that the call came back, since a fatal print halts too; the mark in
// the result area tells the two apart.
void expect_returned(const board::boot_report& report, const driver_result& result) {
    EXPECT_EQ(report.end, board::outcome::halted) << board::outcome_name(report.end) << " "
                                                 << report.fault_message;
    EXPECT_EQ(result.returned, returned_mark) << "the call under test did not come back";
}

// --- format_number ---------------------------------------------------------

class board_number_field : public ::testing::TestWithParam<number_case> {};

TEST_P(board_number_field, builds_the_field_and_leaves_the_rest_of_the_buffer) {
    const number_case& c = GetParam();
    driver_boot boot(driver_elf());
    // The buffer is filled with a known byte beforehand, so a write beyond the field shows up as a
    // changed byte.
    const uint32_t buffer = boot.plant(std::vector<uint8_t>(number_buffer_size, buffer_fill));
    // The order of the words is the driver's argument order for mode_number. pad_char goes through
    // int32_t so that a negative char arrives sign-extended, as a char argument would in a
    // register.
    const driver_case record = {mode_number, 0,
                                {buffer, c.value, c.base, static_cast<uint32_t>(c.negative),
                                 static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.left_justify),
                                 static_cast<uint32_t>(static_cast<int32_t>(c.pad_char)),
                                 static_cast<uint32_t>(c.upper_case)}};
    const board::boot_report report = boot.boot(record);
    expect_returned(report, boot.result());
    // c.result splits the buffer in the checks below: the bytes before it must be the field and
    // those from it on must still be fill. With a different length returned they would mean
    // little, so the test stops here.
    ASSERT_EQ(boot.result().number_result, c.result);
    const std::vector<uint8_t> after = boot.the_board().read(buffer, number_buffer_size);
    EXPECT_EQ(std::string(after.begin(), after.begin() + c.result), c.field);
    EXPECT_TRUE(std::all_of(after.begin() + c.result, after.end(),
                            [](uint8_t b) { return b == buffer_fill; }))
        << "bytes past the field changed";
    EXPECT_EQ(report.wire, "");
}

INSTANTIATE_TEST_SUITE_P(table, board_number_field, ::testing::ValuesIn(number_cases()));

// --- console_output and uart_put_char ----------------------------------------

class board_output_run : public ::testing::TestWithParam<output_case> {};

TEST_P(board_output_run, sends_exactly_these_bytes_sign_extended) {
    const output_case& c = GetParam();
    driver_boot boot(driver_elf());
    // The run is planted without a closing zero; its length travels as the count in the third
    // word.
    const uint32_t run = boot.plant(bytes_of(c.run));
    const board::boot_report report =
        boot.boot({mode_output, 0, {c.context, run, static_cast<uint32_t>(c.count)}});
    expect_returned(report, boot.result());
    EXPECT_EQ(report.wire, c.wire);
    expect_sign_extended_stores(report);
}

INSTANTIATE_TEST_SUITE_P(table, board_output_run, ::testing::ValuesIn(output_cases()));

// If a byte of the run were loaded for one of these counts, the boot would fault and
// expect_returned would fail. Counts are signed and cross as their bit pattern, so -1 would travel
// as 0xFFFFFFFF.
TEST(board_output_run, empty_counts_never_read_the_run) {
    for (int32_t count : empty_counts()) {
        driver_boot boot(driver_elf());
        const board::boot_report report =
            boot.boot({mode_output, 0, {0, unreadable_address, static_cast<uint32_t>(count)}});
        expect_returned(report, boot.result());
        EXPECT_EQ(report.wire, "") << "count " << count;
    }
    // The address really is unreadable: one byte from it faults.
    driver_boot boot(driver_elf());
    const board::boot_report report = boot.boot({mode_output, 0, {0, unreadable_address, 1}});
    EXPECT_EQ(report.end, board::outcome::fault) << board::outcome_name(report.end);
}

// The UART's register accesses, one letter each: 'b' an LSR load that saw
// the transmitter busy, 'i' one that saw it empty, 'S' a THR store; '?' any
// other register or access size.
char access_letter(const board::uart_access& a) {
    // Size is tested first, so a byte-wide store to THR shows as '?' and not as 'S', and breaks
    // the expected sequence.
    if (a.size != 4)
        return '?';
    if (a.store)
        return a.offset == UART_THR_OFFSET ? 'S' : '?';
    if (a.offset != UART_LSR_OFFSET)
        return '?';
    return (a.value & brimlet::lsr_tx_empty) ? 'i' : 'b';
}

// One letter per access in log order, which lets a test compare the whole polling sequence as a
// single string.
std::string access_letters(const board::boot_report& report) {
    std::string letters;
    for (const board::uart_access& a : report.uart_log)
        letters += access_letter(a);
    return letters;
}

// busy_reads is how many LSR loads see the transmitter busy after each store; initial_busy_reads
// is the same for the time before the first store.
struct uart_wait_case {
    uint32_t busy_reads;
    uint32_t initial_busy_reads;
};

class uart_waits : public ::testing::TestWithParam<uart_wait_case> {};

// Before each store: loads until empty (after our own previous byte that is
// the first load); after each store: loads until empty again.
TEST_P(uart_waits, poll_until_empty_before_and_after_every_store) {
    const uart_wait_case& c = GetParam();
    board::board_config config;
    config.uart_busy_reads = c.busy_reads;
    config.uart_initial_busy_reads = c.initial_busy_reads;
    config.record_uart_accesses = true;
    driver_boot boot(driver_elf(), config);
    // The two characters make three bytes on the wire, as "\n" is followed by "\r", so three
    // stores are expected in the log.
    const print_case text = {"a\n", {}, "a\n\r", false};
    const board::boot_report report = boot.boot(print_case_record(boot, text));
    expect_returned(report, boot.result());
    ASSERT_EQ(report.wire, "a\n\r");

    // The wait after a store uses up all the busy loads, so the poll before the next byte sees
    // empty at once and adds a single 'i'. With busy_reads 1 and initial_busy_reads 2 the sequence
    // is "bbiS", "bi", "iS", "bi", "iS", "bi"; with both 0 it is "iSiiSiiSi".
    const std::string after_store = std::string(c.busy_reads, 'b') + "i";
    std::string expected = std::string(c.initial_busy_reads, 'b') + "iS" + after_store;
    expected += "iS" + after_store;
    expected += "iS" + after_store;
    EXPECT_EQ(access_letters(report), expected);
    // The print came back with the transmitter empty: the last access saw it so.
    ASSERT_FALSE(report.uart_log.empty());
    EXPECT_FALSE(report.uart_log.back().store);
    EXPECT_TRUE(report.uart_log.back().value & brimlet::lsr_tx_empty);
}

// Each pair is busy_reads, then initial_busy_reads. {3, 0} starts ready and waits after stores,
// while {3, 5} and {1, 2} use different numbers so that mixing up the two waits would show.
INSTANTIATE_TEST_SUITE_P(table, uart_waits,
                         ::testing::Values(uart_wait_case{0, 0}, uart_wait_case{3, 0},
                                           uart_wait_case{3, 5}, uart_wait_case{1, 2}));

// --- lp_Print through console_printf ---------------------------------------------

class board_print : public ::testing::TestWithParam<print_case> {};

TEST_P(board_print, reaches_the_wire) {
    const print_case& c = GetParam();
    driver_boot boot(driver_elf());
    const board::boot_report report = boot.boot(print_case_record(boot, c));
    EXPECT_EQ(report.end, board::outcome::halted) << board::outcome_name(report.end) << " "
                                                 << report.fault_message;
    // A fatal print ends with the board halted as well, so the outcome cannot tell it from a
    // normal one; 0 is the value the result area was cleared to.
    EXPECT_EQ(boot.result().returned, c.fatal ? 0u : returned_mark)
        << (c.fatal ? "a fatal print returned" : "the print did not return");
    EXPECT_EQ(report.wire, expected_wire(c));
    expect_sign_extended_stores(report);
}

INSTANTIATE_TEST_SUITE_P(table, board_print, ::testing::ValuesIn(print_cases()));

// --- the pieces console_output receives ----------------------------------------

class board_pieces : public ::testing::TestWithParam<pieces_case> {};

TEST_P(board_pieces, are_handed_on_in_order) {
    const pieces_case& c = GetParam();
    driver_boot boot(pieces_elf());
    driver_case record = {mode_print, boot.plant_text(c.format), {}};
    // The words go in as they are, with no text planted for them. The copy does not check the
    // length, so c.words must fit in record.words.
    std::copy(c.words.begin(), c.words.end(), record.words);
    const board::boot_report report = boot.boot(record);
    const driver_result& result = boot.result();
    // A fatal case is recognised by its last expected piece, so the list of pieces must not be
    // empty.
    const bool fatal = c.pieces.back().source == piece_source::fatal_text;
    EXPECT_EQ(report.end, board::outcome::halted) << board::outcome_name(report.end);
    EXPECT_EQ(result.returned, fatal ? 0u : returned_mark);
    EXPECT_EQ(report.wire, "") << "the recording console_output never touches the UART";

    ASSERT_EQ(result.piece_count, c.pieces.size());
    // The stack begins where the state area ends, so valid stack addresses run from stack_bottom
    // up to but not including stack_top.
    const uint32_t stack_bottom = boot.the_board().state_area() + brimlet::state_area_size;
    const uint32_t stack_top = boot.the_board().stack_top();
    for (size_t i = 0; i < c.pieces.size(); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i));
        const piece_entry& got = result.pieces[i];
        const expected_piece& want = c.pieces[i];
        EXPECT_EQ(got.context, 0u);
        // The count is compared in full, but the driver keeps just the first piece_bytes_kept
        // bytes of a piece, so the text of a longer one is compared by that prefix.
        ASSERT_EQ(got.count, want.count);
        const size_t kept = std::min<size_t>(want.count, piece_bytes_kept);
        EXPECT_EQ(std::string(got.bytes, got.bytes + kept), want.bytes.substr(0, kept));
        // The address shows where a piece came from, not just what it says. Literal text must be
        // handed on in place: in "[%d]" the closing bracket would have to come from format + 3,
        // not from a copy.
        switch (want.source) {
        case piece_source::format:
            EXPECT_EQ(got.address, record.format + want.format_offset);
            break;
        case piece_source::field:
            // field_buffer lives in lp_Print's frame on the loader stack.
            EXPECT_GE(got.address, stack_bottom);
            EXPECT_LT(got.address, stack_top);
            break;
        case piece_source::marker:
            // The marker is one known byte in the image, so its address must match the one the
            // driver reported, and the byte there must be zero.
            EXPECT_EQ(got.address, result.marker_address);
            EXPECT_EQ(boot.the_board().read(got.address, 1), std::vector<uint8_t>{0});
            break;
        case piece_source::fatal_text:
            // Among the read-only texts, on a 4-byte boundary.
            EXPECT_GE(got.address, brimlet::link_address);
            EXPECT_LT(got.address, boot.the_board().image_end());
            EXPECT_EQ(got.address % 4, 0u);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(table, board_pieces, ::testing::ValuesIn(pieces_cases()));

// --- figures -----------------------------------------------------------------

std::string printable(const std::string& text) {
    // Newlines are spelled out as \n so that each figure stays on one output line.
    std::string out;
    for (char ch : text)
        out += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    return out;
}

// Stack depth of console_printf and everything under it, from the driver's
// sp at the call to the lowest word stored on the loader stack; reported,
// not checked.
TEST(console_figures, deepest_stack_of_a_print) {
    // The expected wire text is left empty because these prints are measured, not compared. The
    // last one is fatal, which fits because the loop asks for a halt and not for a return.
    const std::vector<print_case> prints = {
        {"[%d]\n", {w(static_cast<uint32_t>(-123))}, "", false},
        {"[%-8s]", {s("abc")}, "", false},
        {"[%3c]", {w('x')}, "", false},
        {"Starting kernel at %08x...\n\n", {w(0x80001000)}, "", false},
        {"x%257d", {w(1)}, "", true},
    };
    uint32_t deepest = 0;
    for (const print_case& c : prints) {
        driver_boot boot(driver_elf());
        const board::boot_report report = boot.boot(print_case_record(boot, c));
        ASSERT_EQ(report.end, board::outcome::halted);
        // A zero would make the subtraction below yield the whole stack pointer as the depth.
        ASSERT_NE(report.lowest_stack_write, 0u);
        // The stack grows downwards, so the depth is the sp at the call minus the lowest address
        // written: 0x1000 and 0x0F40 would give 192 bytes.
        const uint32_t depth = boot.result().sp_at_call - report.lowest_stack_write;
        std::cout << "  stack below console_printf's entry for '" << printable(c.format)
                  << "': " << depth << " bytes, " << report.instructions << " instructions\n";
        deepest = std::max(deepest, depth);
    }
    // Also stores the figure in GoogleTest's XML report, where it can be read without parsing the
    // console output.
    RecordProperty("deepest_print_stack_bytes", static_cast<int>(deepest));
    std::cout << "  deepest: " << deepest << " bytes\n";
}

} // namespace
