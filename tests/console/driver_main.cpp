// Console driver: runs one case the host planted in RAM through the
// cross-compiled console, records what came back, and halts.
#include "console/console.h"
#include "tests/console/driver_record.h"

using namespace console_driver;

namespace {

template <typename T> T* at(uint32_t address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

uint32_t current_sp() {
    uint32_t sp;
    asm volatile("move %0, $sp" : "=r"(sp));
    return sp;
}

} // namespace

extern "C" [[noreturn]] void console_driver_main() {
    const driver_case& c = *at<const driver_case>(case_address);
    // Volatile because nothing in this program reads the record back: the stores must still reach
    // RAM, and in this order, before the halt.
    volatile driver_result& result = *at<volatile driver_result>(result_address);
    const uint32_t* w = c.words;
    result.marker_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(end_of_print_marker));
    result.sp_at_call = current_sp();
    switch (c.mode) {
    case mode_print:
        // All eight words are passed whatever the format takes; the ones it does not use are
        // ignored.
        console_printf(at<const char>(c.format), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        break;
    case mode_output:
        console_output(w[0], at<const char>(w[1]), static_cast<int32_t>(w[2]));
        break;
    case mode_number:
        // Stored in this mode alone, so number_result means nothing after the other two.
        result.number_result = format_number(
            at<char>(w[0]), w[1], w[2], static_cast<int32_t>(w[3]), static_cast<int32_t>(w[4]),
            static_cast<int32_t>(w[5]), static_cast<signed char>(w[6]), static_cast<int32_t>(w[7]));
        break;
    default:
        // An unknown mode halts here, before returned_mark is written, so it does not look like a
        // call that came back.
        halt_forever();
    }
    result.returned = returned_mark;
    halt_forever();
}
