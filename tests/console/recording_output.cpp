// Stands in for console_output in the pieces driver: records each piece
// lp_Print hands on (context, address, count and its first bytes) in RAM.
#include "console/console.h"
#include "tests/console/driver_record.h"

using namespace console_driver;

extern "C" void console_output(uint32_t context, const char* characters, int32_t count) {
    volatile driver_result& result =
        *reinterpret_cast<volatile driver_result*>(static_cast<uintptr_t>(result_address));
    const uint32_t index = result.piece_count;
    result.piece_count = index + 1;
    if (index >= pieces_kept)
        return;
    volatile piece_entry& entry = result.pieces[index];
    entry.context = context;
    entry.address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(characters));
    entry.count = count;
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(piece_bytes_kept); ++i)
        entry.bytes[i] = static_cast<uint8_t>(characters[i]);
}
