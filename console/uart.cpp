// The only code that touches the UART.  Waiting for the whole transmitter
// (not just a free holding register) before and after each byte keeps at
// most one of our bytes in flight, so a halt or the jump into the kernel
// never cuts a message short.
#include "console/console.h"
#include "console/mmio.h"
#include "console/uart.h"

using namespace brimlet;

namespace {

void wait_for_empty_transmitter() {
    while ((mmio::load(uart_lsr) & lsr_tx_empty) == 0) {
    }
}

} // namespace

extern "C" void uart_put_char(signed char character) {
    wait_for_empty_transmitter();
    // The register takes the byte widened with its sign, as the byte is a
    // signed char throughout the console.
    mmio::store(uart_thr, static_cast<uint32_t>(static_cast<int32_t>(character)));
    wait_for_empty_transmitter();
}
