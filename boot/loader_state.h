// The link's symbols and the one loader_state record, as the freestanding
// loader sees them.  Only target code includes this.
#ifndef BRIMLET_BOOT_LOADER_STATE_H
#define BRIMLET_BOOT_LOADER_STATE_H

#include "boot/layout.h"

// Defined by the link script; their addresses are the values.
extern "C" {
extern const uint8_t stream_start[];
extern const uint8_t image_end[];
extern uint32_t state_area[];
extern uint32_t stack_top[];
}

namespace brimlet {

// volatile: the order in which the words are written is part of the
// loader's contract (and what the board observes), so the compiler may not
// merge or move these stores.
inline volatile loader_state& the_loader_state() {
    return *reinterpret_cast<volatile loader_state*>(state_area);
}

inline uint32_t address_of(const volatile void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

} // namespace brimlet

#endif
