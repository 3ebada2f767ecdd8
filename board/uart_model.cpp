/*
 * Answers the loader's UART loads and stores: a store to THR goes to the report and the listener
 * and restarts a countdown, which later LSR loads use up before one shows the transmitter empty.
 */
#include "board/uart_model.h"

namespace brimlet::board {

uart_model::uart_model(const board_config& config, boot_report& report,
                       const std::function<void(uint8_t)>& wire_listener)
    : config_(config), report_(report), records_(config, report), wire_listener_(wire_listener),
      busy_reads_left_(config.uart_initial_busy_reads) {}

void uart_model::log(const uart_access& access) {
    if (config_.record_uart_accesses)
        records_.keep(report_.uart_log, access);
}

uint32_t uart_model::load(uint32_t offset, unsigned size) {
    uint32_t value = 0;
    if (offset == UART_LSR_OFFSET) {
        if (busy_reads_left_ > 0) {
            --busy_reads_left_;
            value = lsr_busy;
        } else {
            value = lsr_idle;
        }
    }
    log({false, value, offset, size});
    return value;
}

void uart_model::store(uint32_t offset, unsigned size, uint32_t value) {
    log({true, value, offset, size});
    if (offset != UART_THR_OFFSET)
        return;
    records_.keep(report_.thr_words, value);
    const uint8_t byte = static_cast<uint8_t>(value);
    records_.keep(report_.wire, static_cast<char>(byte));
    if (wire_listener_)
        wire_listener_(byte);
    // Set, not added to, so a store during the countdown starts it afresh. With 2 here, the next
    // two LSR loads give 0x20 and the third 0x60.
    busy_reads_left_ = config_.uart_busy_reads;
}

} // namespace brimlet::board
