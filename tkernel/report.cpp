/*
 * Host-side counterpart of the test kernel: recomputes its checksum, checks its header and reads
 * its report back from console output. header_length guards the fixed offsets before reading them,
 * and parse_report accepts just the one line format the kernel prints, throwing host::error
 * otherwise. The length and sum it returns can be compared with the file's size and checksum().
 */
#include "tkernel/report.h"

#include "host/error.h"
#include "host/files.h"
#include "tkernel/checksum.h"
#include "tkernel/layout.h"

namespace brimlet::tkernel {

namespace {

const char line_start[] = "tkernel";
// The order must match both the kernel's report_text and the indexes parse_report uses to fill its
// result.
const char* const field_names[] = {"a0", "a1", "a2", "a3", "sp", "status", "length", "sum"};
constexpr int hex_digits_per_value = 8;

// Does no range check: callers make sure that offset + 4 does not exceed the size.
uint32_t word_at(const std::vector<uint8_t>& bytes, uint32_t offset) {
    return little_endian_word(bytes.data() + offset, 4);
}

// A lower-case hex digit's value, or -1 (upper case counts as malformed:
// the kernel never prints it).
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads " name=" and eight hex digits at pos, advancing it.
uint32_t parse_field(const std::string& text, size_t& pos, const char* name) {
    const std::string expected = std::string(" ") + name + "=";
    // If the text ends early, compare sees a shorter piece and reports a mismatch, so truncated
    // output ends up here too.
    if (text.compare(pos, expected.size(), expected) != 0)
        throw host::error("malformed test kernel report: expected \"" + expected + "\" at \"" +
                          text.substr(pos, 16) + "\"");
    pos += expected.size();
    uint32_t value = 0;
    for (int i = 0; i < hex_digits_per_value; ++i, ++pos) {
        // The end of the text counts as a bad digit, so a value that was cut off is an error and
        // not a smaller number.
        const int digit = pos < text.size() ? hex_value(text[pos]) : -1;
        if (digit < 0)
            throw host::error(std::string("malformed test kernel report: ") + name +
                              " is not eight lower-case hex digits");
        // Eight digits fill the 32 bits exactly; a final "1f" gives 1 << 4 | 15 = 31.
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

} // namespace

// Must agree with the kernel's checksum_own_bytes. The bytes 01 00 00 00 02 00 give 1 for the
// whole word, then 1 * 33 + 2 = 35 with the tail; no bytes give 0.
uint32_t checksum(const std::vector<uint8_t>& kernel) {
    const uint32_t length = static_cast<uint32_t>(kernel.size());
    uint32_t sum = 0;
    for (uint32_t offset = 0; offset + 4 <= length; offset += 4)
        sum = checksum_step(sum, word_at(kernel, offset));
    if (length % 4 != 0)
        sum = checksum_step(sum, little_endian_word(kernel.data() + length / 4 * 4, length % 4));
    return sum;
}

std::vector<uint8_t> read_kernel_file(const std::string& path) {
    return host::read_whole_file(path, "kernel file");
}

uint32_t header_length(const std::vector<uint8_t>& kernel) {
    // Has to come first, as the two word reads below rely on these bytes being present.
    if (kernel.size() < tkernel_header_end)
        throw host::error("not a test kernel: " + std::to_string(kernel.size()) +
                          " bytes, shorter than its header");
    if (word_at(kernel, tkernel_magic_offset) != tkernel_magic)
        throw host::error("not a test kernel: no magic word at offset " +
                          std::to_string(tkernel_magic_offset));
    const uint32_t length = word_at(kernel, tkernel_length_offset);
    // Catches a file that was cut short or extended without its length word being updated.
    if (length != kernel.size())
        throw host::error("test kernel length word says " + std::to_string(length) +
                          " bytes, the file has " + std::to_string(kernel.size()));
    return length;
}

kernel_report parse_report(const std::string& console) {
    const size_t start = console.find(line_start);
    if (start == std::string::npos)
        throw host::error("no test kernel report in the console output");
    // Searches the whole output, so a second start of the kernel is an error, as is the word
    // appearing in other text. Anything else before the report is ignored.
    if (console.find(line_start, start + 1) != std::string::npos)
        throw host::error("more than one test kernel report in the console output");

    // sizeof counts the terminating zero, hence the - 1: pos moves 7 characters on, to the space
    // that opens the first field.
    size_t pos = start + sizeof line_start - 1;
    uint32_t values[std::size(field_names)];
    for (size_t i = 0; i < std::size(field_names); ++i)
        values[i] = parse_field(console, pos, field_names[i]);
    if (console.compare(pos, std::string::npos, "\n") != 0)
        throw host::error("malformed test kernel report: the line must end in a single line "
                          "feed with nothing after it");

    kernel_report report;
    for (int i = 0; i < 4; ++i)
        report.a[i] = values[i];
    report.sp = values[4];
    report.status = values[5];
    report.length = values[6];
    report.sum = values[7];
    return report;
}

} // namespace brimlet::tkernel
