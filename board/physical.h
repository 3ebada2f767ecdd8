// How the board folds CPU addresses onto its physical address space.
#ifndef BRIMLET_BOARD_PHYSICAL_H
#define BRIMLET_BOARD_PHYSICAL_H

#include <cstdint>
#include <optional>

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

} // namespace brimlet::board

#endif
