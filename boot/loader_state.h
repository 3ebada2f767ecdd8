// loader_state: the loader's only global data, eight words in state_area.
// The record is shared with the host side (the emulated board reads it out
// of RAM, the tests check it); the link's symbols and the accessor below
// it are the freestanding loader's own view.
#ifndef BRIMLET_BOOT_LOADER_STATE_H
#define BRIMLET_BOOT_LOADER_STATE_H

#include <stdint.h>

#include "boot/layout.h"

namespace brimlet {

// Index of each word, for tools that read the record out of RAM.
enum loader_state_word : uint32_t {
    word_input_remaining,
    word_input_cursor,
    word_lc,
    word_lp,
    word_pb,
    word_probabilities,
    word_unpacked_size,
    word_kernel_address,
    loader_state_words
};

struct loader_state {
    uint32_t input_remaining;
    uint32_t input_cursor;
    uint32_t lc;
    uint32_t lp;
    uint32_t pb;
    uint32_t probabilities;
    uint32_t unpacked_size;
    uint32_t kernel_address;
};
static_assert(sizeof(loader_state) == STATE_AREA_SIZE, "loader_state fills state_area");
static_assert(loader_state_words * sizeof(uint32_t) == STATE_AREA_SIZE, "one index per word");
static_assert(__builtin_offsetof(loader_state, input_remaining) == 4 * word_input_remaining, "word 0");
static_assert(__builtin_offsetof(loader_state, input_cursor) == 4 * word_input_cursor, "word 1");
static_assert(__builtin_offsetof(loader_state, lc) == 4 * word_lc, "word 2");
static_assert(__builtin_offsetof(loader_state, lp) == 4 * word_lp, "word 3");
static_assert(__builtin_offsetof(loader_state, pb) == 4 * word_pb, "word 4");
static_assert(__builtin_offsetof(loader_state, probabilities) == 4 * word_probabilities, "word 5");
static_assert(__builtin_offsetof(loader_state, unpacked_size) == 4 * word_unpacked_size, "word 6");
static_assert(__builtin_offsetof(loader_state, kernel_address) == 4 * word_kernel_address, "word 7");

} // namespace brimlet

#if defined(__mips__)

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
#endif
