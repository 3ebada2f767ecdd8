// The board's physical address space: how it folds CPU addresses onto it,
// and where RAM ends and the UART's page lies.
#ifndef BRIMLET_BOARD_PHYSICAL_H
#define BRIMLET_BOARD_PHYSICAL_H

#include <cstdint>
#include <optional>

#include "console/uart.h"

namespace brimlet::board {

// KSEG0 (cached) and KSEG1 (uncached) are both the low 512 MiB of physical
// memory, as on the CPU.  Below 0x80000000 an address is taken as physical:
// that is how the boot monitor's kuseg runs with ERL set, and how tests name
// RAM.  KSEG2/KSEG3 go through the TLB and have no fixed physical address.
inline std::optional<uint32_t> physical_address(uint32_t address) {
    if (address < 0x80000000u)
        return address;
    if (address < 0xC0000000u)
        return address & 0x1FFFFFFFu;
    return std::nullopt;
}

// Unicorn maps whole pages; the UART sits in the 4 KiB page at its address.
constexpr uint32_t page_size = 0x1000;
constexpr uint32_t uart_page = uart_physical_base & ~(page_size - 1);
constexpr uint32_t uart_offset_in_page = uart_physical_base - uart_page;
// The KSEG0 window is 512 MiB, and RAM must stay below the UART's page.
constexpr uint32_t ram_limit = uart_page;

} // namespace brimlet::board

#endif
