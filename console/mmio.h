// The one way the loader reaches a device register: a single 32-bit
// volatile load or store, no cache operation or barrier around it.
#ifndef BRIMLET_CONSOLE_MMIO_H
#define BRIMLET_CONSOLE_MMIO_H

#include <stdint.h>

namespace brimlet::mmio {

inline volatile uint32_t& word_at(uint32_t address) {
    return *reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(address));
}

inline uint32_t load(uint32_t address) { return word_at(address); }
inline void store(uint32_t address, uint32_t value) { word_at(address) = value; }

} // namespace brimlet::mmio

#endif
