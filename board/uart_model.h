// The UART as the loader sees it: a transmit holding register that takes
// 32-bit words and a line status register whose lsr_tx_empty bit stays
// clear for a fixed number of reads after each store.  Counting reads
// instead of time keeps every boot deterministic and makes the wait loops
// run for real.
#ifndef BRIMLET_BOARD_UART_MODEL_H
#define BRIMLET_BOARD_UART_MODEL_H

#include <cstdint>
#include <functional>

#include "board/config.h"
#include "board/record_keeper.h"
#include "board/report.h"

namespace brimlet::board {

class uart_model {
public:
    // LSR while busy: the holding register has moved on (THRE, bit 5) but
    // the shifter still works, so only a loop that tests bit 6 waits.
    static constexpr uint32_t lsr_busy = 0x20;
    static constexpr uint32_t lsr_idle = 0x20 | lsr_tx_empty;

    uart_model(const board_config& config, boot_report& report,
               const std::function<void(uint8_t)>& wire_listener);

    // offset: from uart_base; returns the value the load sees.
    uint32_t load(uint32_t offset, unsigned size);
    void store(uint32_t offset, unsigned size, uint32_t value);

private:
    void log(const uart_access& access);

    const board_config& config_;
    boot_report& report_;
    record_keeper records_;
    const std::function<void(uint8_t)>& wire_listener_;
    uint32_t busy_reads_left_;
};

} // namespace brimlet::board

#endif
