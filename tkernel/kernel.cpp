// The test kernel's one job: say on the UART what it was started with and
// what it found in its own bytes, in one fixed line, then return to the
// entry code, which halts.
//
// Freestanding and stack-only: no writable static data, every text a named
// array among the read-only data.
#include "boot/layout.h"
#include "console/uart.h"
#include "tkernel/checksum.h"

using namespace brimlet;

#define KERNEL_TEXT extern const char __attribute__((aligned(4)))

extern "C" {
// Each '%' stands for the next value as eight lower-case hex digits.
KERNEL_TEXT report_text[] =
    "tkernel a0=% a1=% a2=% a3=% sp=% status=% length=% sum=%\n";
KERNEL_TEXT hex_digits[] = "0123456789abcdef";

// From entry.S: the header word the pad tool keeps equal to our length.
extern const uint32_t kernel_length_word;

void report_boot(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t sp,
                 uint32_t status);
}

namespace {

inline volatile uint32_t& register_at(uint32_t address) {
    return *reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(address));
}

void wait_for_empty_transmitter() {
    while ((register_at(uart_lsr) & lsr_tx_empty) == 0) {
    }
}

void put_char(char character) {
    wait_for_empty_transmitter();
    register_at(uart_thr) = static_cast<uint8_t>(character);
}

void put_hex(uint32_t value) {
    for (int shift = 28; shift >= 0; shift -= 4)
        put_char(hex_digits[(value >> shift) & 0xF]);
}

uint32_t checksum_own_bytes(uint32_t length) {
    const uint32_t* word = reinterpret_cast<const uint32_t*>(kernel_load_address);
    const uint32_t* const whole_words_end = word + length / 4;
    uint32_t sum = 0;
    while (word != whole_words_end)
        sum = tkernel::checksum_step(sum, *word++);
    if (length % 4 != 0) {
        const uint8_t* tail = reinterpret_cast<const uint8_t*>(whole_words_end);
        sum = tkernel::checksum_step(sum, tkernel::little_endian_word(tail, length % 4));
    }
    return sum;
}

} // namespace

extern "C" void report_boot(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t sp,
                            uint32_t status) {
    const uint32_t length = kernel_length_word;
    const uint32_t values[] = {a0, a1, a2, a3, sp, status, length, checksum_own_bytes(length)};
    const uint32_t* next_value = values;
    for (const char* c = report_text; *c != '\0'; ++c) {
        if (*c == '%')
            put_hex(*next_value++);
        else
            put_char(*c);
    }
    // The whole line has left the UART before the halt.
    wait_for_empty_transmitter();
}
