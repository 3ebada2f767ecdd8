// What the host plants for the console driver and what the driver leaves
// behind, at fixed RAM addresses below the loader's link address.  Read by
// the freestanding driver and by the host tests alike.
#ifndef BRIMLET_TESTS_CONSOLE_DRIVER_RECORD_H
#define BRIMLET_TESTS_CONSOLE_DRIVER_RECORD_H

#include <stdint.h>

namespace console_driver {

constexpr uint32_t case_address = 0x80100000;
// Formats, strings, runs and number buffers the case points at.
constexpr uint32_t data_address = 0x80101000;
constexpr uint32_t data_size = 0x10000;
constexpr uint32_t result_address = 0x80180000;
// Readable by nothing on the board: no RAM and no device behind it.
constexpr uint32_t unreadable_address = 0x9F000000;

// Written only once the call under test has come back.
constexpr uint32_t returned_mark = 0x52455421;

enum mode : uint32_t {
    // console_printf(format, words[0..7]): three words in a1..a3, five on the stack.
    mode_print = 1,
    // console_output(words[0], words[1], words[2]).
    mode_output = 2,
    // format_number(words[0] .. words[7]).
    mode_number = 3,
};

constexpr uint32_t case_words = 8;

struct driver_case {
    uint32_t mode;
    uint32_t format;
    uint32_t words[case_words];
};
static_assert(sizeof(driver_case) == 40, "driver_case layout");
static_assert(__builtin_offsetof(driver_case, words) == 8, "driver_case words");

// What the recording console_output keeps of each piece.
constexpr uint32_t piece_bytes_kept = 32;
constexpr uint32_t pieces_kept = 64;

struct piece_entry {
    uint32_t context;
    uint32_t address;
    int32_t count;
    uint8_t bytes[piece_bytes_kept];
};
static_assert(sizeof(piece_entry) == 44, "piece_entry layout");

struct driver_result {
    uint32_t returned;
    int32_t number_result;
    uint32_t sp_at_call; // the driver's sp as the call under test starts
    uint32_t marker_address;
    uint32_t piece_count; // every piece, also those past pieces_kept
    piece_entry pieces[pieces_kept];
};
static_assert(__builtin_offsetof(driver_result, pieces) == 20, "driver_result pieces");
static_assert(sizeof(driver_result) == 20 + 44 * pieces_kept, "driver_result layout");

} // namespace console_driver

#endif
