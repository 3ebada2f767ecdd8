// The loader's LZMA decoder: one pass from the input window into the output
// window, which is also the dictionary.  Written for the loader's contract:
// the cells are set before any input is read, each input byte is read at
// most once and in order, each output byte is written once and in order,
// and the window running out anywhere the range decoder needs a byte is the
// one failure besides a distance reaching before the window.
//
// Speed matters (the kernel's decoding is nearly the whole boot), so every
// part is inlined into one loop that keeps the range decoder in registers,
// the bit trees are unrolled, and a window that runs out makes each part
// return false, which the compiler turns into a branch straight out of
// the loop.  The same source builds for the host (tests, fuzzers).
#include "loader/lzma_binding.h"

using namespace brimlet;

namespace {

#define ALWAYS_INLINE inline __attribute__((always_inline))

using cell = uint32_t;

// ---------------------------------------------------------------------------
// The model's cells.  Their order is this decoder's own; only the count is
// fixed: 1846 cells, then 768 for each literal coder.

constexpr unsigned state_count = 12;
constexpr unsigned literal_states = 7; // the states that follow a literal
constexpr unsigned position_states_max = 16;
constexpr unsigned length_to_slot_states = 4;
constexpr unsigned slot_bits = 6;
constexpr unsigned first_modelled_slot = 4; // slots below are the distance
constexpr unsigned first_direct_slot = 14;  // slots from here use direct bits
constexpr unsigned modelled_distance_cells = 114;
constexpr unsigned align_bits = 4;
constexpr unsigned min_match_length = 2;
constexpr uint32_t end_marker_distance = 0xFFFFFFFFu;

// Everything that depends on the state alone or on state and position,
// together, so one pointer reaches it.
struct state_cells {
    cell is_match[position_states_max];
    cell is_rep0_long[position_states_max];
    cell is_rep;
    cell is_rep_g0;
    cell is_rep_g1;
    cell is_rep_g2;
};

struct length_model {
    cell choice;
    cell choice2;
    cell low[position_states_max][8]; // lengths 2..9, a 3-bit tree each
    cell mid[position_states_max][8]; // 10..17
    cell high[256];                   // 18..273
};

struct fixed_model {
    state_cells states[state_count];
    cell slot[length_to_slot_states][1 << slot_bits];
    cell modelled_distance[modelled_distance_cells];
    cell align[1 << align_bits];
    length_model match_length;
    length_model repeat_length;
};
static_assert(sizeof(fixed_model) == probability_base_cells * sizeof(cell),
              "the model's fixed part is 1846 cells");
static_assert(sizeof(length_model) == 514 * sizeof(cell), "a length coder is 514 cells");

// ---------------------------------------------------------------------------
// The range decoder.

constexpr uint32_t top_value = 1u << 24;
constexpr unsigned probability_bits = 11;
constexpr unsigned move_bits = 5;
constexpr cell highest_probability = 2017; // where the update towards 0 stops

// p + ((2048 - p) >> 5) as p - ((p - 2017) >> 5): with an arithmetic shift
// the two agree for every value a cell can hold, 31 to 2017, and the second
// needs one instruction less.
constexpr cell moved_towards_zero(cell p) {
    return p - cell(int32_t(p - highest_probability) >> move_bits);
}
constexpr bool update_agrees_over_cell_range() {
    for (cell p = 31; p <= highest_probability; ++p)
        if (moved_towards_zero(p) != p + (((1u << probability_bits) - p) >> move_bits))
            return false;
    return true;
}
static_assert(update_agrees_over_cell_range(), "short form of the update towards bit 0");

// range >> 24, kept opaque on MIPS: as a compare with 1 << 24 the compiler
// would put the constant in a register, or build it again for every bit.
ALWAYS_INLINE uint32_t top_byte(uint32_t range) {
#if defined(__mips__)
    uint32_t high;
    asm("srl %0, %1, 24" : "=r"(high) : "r"(range));
    return high;
#else
    return range >> 24;
#endif
}

ALWAYS_INLINE unsigned count_leading_zeros(uint32_t value) { return unsigned(__builtin_clz(value)); }

ALWAYS_INLINE cell* cell_at(cell* cells, uint32_t byte_offset) {
    return reinterpret_cast<cell*>(reinterpret_cast<char*>(cells) + byte_offset);
}

struct range_decoder {
    uint32_t range;
    uint32_t code;
    const uint8_t* next;
    const uint8_t* limit;

    // False when a byte is needed and the window is exhausted.
    ALWAYS_INLINE bool normalize() {
        if (top_byte(range) != 0)
            return true;
        if (next == limit)
            return false;
        range <<= 8;
        code = (code << 8) | *next;
        ++next;
        return true;
    }

    // One adaptive bit on its own: true in `one` for a 1, set on each way
    // so that the caller's test of it becomes the branch itself.
    ALWAYS_INLINE bool flag(cell* probability, bool& one) {
        if (!normalize())
            return false;
        const cell p = *probability;
        const uint32_t bound = (range >> probability_bits) * p;
        if (code < bound) {
            range = bound;
            *probability = moved_towards_zero(p);
            one = false;
        } else {
            range -= bound;
            code -= bound;
            *probability = p - (p >> move_bits);
            one = true;
        }
        return true;
    }

    // One bit of even odds.  Taken as 1 when the code minus the halved range
    // is not negative as a signed word, the usual rule: it differs from
    // "code >= range" only for a damaged stream's code far beyond the range.
    ALWAYS_INLINE void direct_bit(uint32_t& value) {
        range >>= 1;
        const uint32_t rest = code - range;
        if (int32_t(rest) >= 0) {
            code = rest;
            value = (value << 1) | 1;
        } else {
            value <<= 1;
        }
    }

    // `count` bits of even odds, 1 to 26, appended to `value`.  Each halves
    // the range, so where the next byte is needed is known in advance: the
    // bits go in runs between bytes.  A run that starts right after a byte
    // came in has a range whose low 8 bits are 0; its halved ranges are
    // then exact fractions of it, and taking the run's bits one by one is
    // the same as a division by its last range, provided the code is below
    // the range, as in any stream but a damaged one.
    ALWAYS_INLINE bool direct_bits(unsigned count, uint32_t& value) {
        do {
            if (!normalize())
                return false;
            unsigned run = 8 - count_leading_zeros(range);
            if (run > count)
                run = count;
            count -= run;
            if ((range & 0xFF) == 0 && code < range) {
                const uint32_t step = range >> run;
                const uint32_t digits = code / step;
                code -= digits * step;
                range = step;
                value = (value << run) | digits;
            } else {
                do
                    direct_bit(value);
                while (--run != 0);
            }
        } while (count != 0);
        return true;
    }

    // One bit of a tree whose node is kept as the byte offset of its cell,
    // which spares the scaling at every level; `one` tells which way it went.
    ALWAYS_INLINE bool tree_bit(cell* cells, uint32_t& node_offset, bool& one) {
        if (!flag(cell_at(cells, node_offset), one))
            return false;
        node_offset = (node_offset << 1) + (one ? sizeof(cell) : 0);
        return true;
    }
    ALWAYS_INLINE bool tree_bit(cell* cells, uint32_t& node_offset) {
        bool one;
        return tree_bit(cells, node_offset, one);
    }

    // `bits` levels of a bit tree, unrolled; `symbol` comes back as the
    // last node, with the top bit 1 << bits set.
    template <unsigned bits>
    ALWAYS_INLINE bool tree(cell* cells, uint32_t& symbol) {
        uint32_t node_offset = sizeof(cell);
#pragma GCC unroll 8
        for (unsigned i = 0; i < bits; ++i)
            if (!tree_bit(cells, node_offset))
                return false;
        symbol = node_offset / sizeof(cell);
        return true;
    }

    // The same as a loop, for trees too rarely used to be worth their room.
    ALWAYS_INLINE bool tree_loop(cell* cells, unsigned bits, uint32_t& symbol) {
        uint32_t node_offset = sizeof(cell);
        const uint32_t last = sizeof(cell) << bits;
#pragma GCC unroll 1
        do
            if (!tree_bit(cells, node_offset))
                return false;
        while (node_offset < last);
        symbol = node_offset / sizeof(cell);
        return true;
    }

    // A tree read lowest bit first, for the low bits of a distance: bit i
    // of the symbol is added to `value` at 1 << i.
    template <unsigned bits>
    ALWAYS_INLINE bool reverse_tree(cell* cells, uint32_t& value) {
        uint32_t node_offset = sizeof(cell);
#pragma GCC unroll 4
        for (unsigned i = 0; i < bits; ++i) {
            bool one;
            if (!tree_bit(cells, node_offset, one))
                return false;
            if (one)
                value |= 1u << i;
        }
        return true;
    }
    ALWAYS_INLINE bool reverse_tree(cell* cells, unsigned bits, uint32_t& value) {
        uint32_t node_offset = sizeof(cell);
        for (uint32_t weight = 1; weight >> bits == 0; weight <<= 1) {
            bool one;
            if (!tree_bit(cells, node_offset, one))
                return false;
            if (one)
                value |= weight;
        }
        return true;
    }
};

// ---------------------------------------------------------------------------
// The state machine: twelve states, kept as the byte offset of their cells.

class model_state {
public:
    ALWAYS_INLINE state_cells& cells(fixed_model& model) const {
        return *reinterpret_cast<state_cells*>(reinterpret_cast<char*>(model.states) + offset_);
    }
    ALWAYS_INLINE bool after_literal() const { return offset_ < at(literal_states); }

    ALWAYS_INLINE void literal() {
        if (offset_ < at(4))
            offset_ = 0;
        else if (offset_ < at(10))
            offset_ -= at(3);
        else
            offset_ -= at(6);
    }
    ALWAYS_INLINE void match() { offset_ = after_literal() ? at(7) : at(10); }
    ALWAYS_INLINE void repeat() { offset_ = after_literal() ? at(8) : at(11); }
    ALWAYS_INLINE void short_repeat() { offset_ = after_literal() ? at(9) : at(11); }

private:
    static constexpr uint32_t at(unsigned state) { return state * sizeof(state_cells); }
    uint32_t offset_ = 0;
};

// ---------------------------------------------------------------------------
// The parts of one symbol.

// The plain tree of a literal coder, from `decoded` levels on: 0 for a
// literal of its own, more where a matched literal left its chain.  One
// unrolled chain serves both; each caller enters it at a known level.
ALWAYS_INLINE bool decode_literal(range_decoder& rc, cell* coder, unsigned decoded,
                                  uint32_t& node_offset) {
    switch (decoded) {
    case 0:
        if (!rc.tree_bit(coder, node_offset))
            return false;
        [[fallthrough]];
    case 1:
        if (!rc.tree_bit(coder, node_offset))
            return false;
        [[fallthrough]];
    case 2:
        if (!rc.tree_bit(coder, node_offset))
            return false;
        [[fallthrough]];
    case 3:
        if (!rc.tree_bit(coder, node_offset))
            return false;
        [[fallthrough]];
    case 4:
        if (!rc.tree_bit(coder, node_offset))
            return false;
        [[fallthrough]];
    case 5:
        if (!rc.tree_bit(coder, node_offset))
            return false;
        [[fallthrough]];
    case 6:
        if (!rc.tree_bit(coder, node_offset))
            return false;
        [[fallthrough]];
    case 7:
        return rc.tree_bit(coder, node_offset);
    default:
        return true;
    }
}

// While the decoded bits equal those of the byte at the last distance, the
// coder's second quarter serves where that byte has a 0, its third where it
// has a 1.  At the first bit that differs it hands over to the plain tree,
// with `decoded` the levels done.  Testing the byte's bit first means each
// way out of a bit knows by itself whether it differs.
ALWAYS_INLINE bool decode_matched_literal(range_decoder& rc, cell* coder, uint32_t match_byte,
                                          uint32_t& node_offset, unsigned& decoded) {
    constexpr uint32_t quarter = 0x100 * sizeof(cell);
    uint32_t match = match_byte << 3; // its next bit at `quarter`
#pragma GCC unroll 8
    for (decoded = 1; decoded <= 8; ++decoded) {
        const bool match_one = (match & quarter) != 0;
        match <<= 1;
        bool one;
        if (match_one) {
            if (!rc.tree_bit(cell_at(coder, 2 * quarter), node_offset, one))
                return false;
            if (!one)
                return true;
        } else {
            if (!rc.tree_bit(cell_at(coder, quarter), node_offset, one))
                return false;
            if (one)
                return true;
        }
    }
    return true;
}

// Match length less 2, 0 to 271.  Low and middle lengths share one
// unrolled tree on their own cells; the high ones, rare, take a loop.
ALWAYS_INLINE bool decode_length(range_decoder& rc, length_model& model, unsigned position_state,
                                 uint32_t& length) {
    bool beyond_low, beyond_mid = false;
    if (!rc.flag(&model.choice, beyond_low))
        return false;
    if (beyond_low) {
        if (!rc.flag(&model.choice2, beyond_mid))
            return false;
        if (beyond_mid) {
            uint32_t node;
            if (!rc.tree_loop(model.high, 8, node))
                return false;
            length = node - 256 + 16;
            return true;
        }
    }
    cell* const cells = beyond_low ? model.mid[position_state] : model.low[position_state];
    uint32_t node;
    if (!rc.tree<3>(cells, node))
        return false;
    length = beyond_low ? node : node - 8;
    return true;
}

// The distance less 1; end_marker_distance marks the end.
ALWAYS_INLINE bool decode_distance(range_decoder& rc, fixed_model& model, uint32_t length,
                                   uint32_t& distance) {
    const unsigned slot_state = length < length_to_slot_states ? length : length_to_slot_states - 1;
    uint32_t slot;
    if (!rc.tree<slot_bits>(model.slot[slot_state], slot))
        return false;
    slot -= 1 << slot_bits;
    if (slot < first_modelled_slot) {
        distance = slot;
        return true;
    }
    // The slot's low bit under a leading 1, then the bits below them.
    const unsigned low_bits = (slot >> 1) - 1;
    distance = 2 | (slot & 1);
    if (slot < first_direct_slot) {
        distance <<= low_bits;
        return rc.reverse_tree(model.modelled_distance + distance - slot - 1, low_bits, distance);
    }
    if (!rc.direct_bits(low_bits - align_bits, distance))
        return false;
    distance <<= align_bits;
    return rc.reverse_tree<align_bits>(model.align, distance);
}

// Unaligned 32-bit loads from the output window: lwl/lwr on MIPS32r2.
struct __attribute__((packed, may_alias)) unaligned_word {
    uint32_t value;
};

struct __attribute__((may_alias)) aligned_word {
    uint32_t value;
};

ALWAYS_INLINE uint32_t load_word(const uint8_t* from) {
    return reinterpret_cast<const unaligned_word*>(from)->value;
}

// Whole words to a place that is not word aligned, lowest byte first and
// each byte once: swr fills the first word's upper end, swl the next
// word's lower end, and the two never overlap there.  (At an aligned place
// each of them would store the whole word, so such a place takes sw.)
ALWAYS_INLINE void store_unaligned_word(uint8_t* to, uint32_t value) {
#if defined(__mips__)
    asm("swr %1, 0(%2)\n\tswl %1, 3(%2)" : "=m"(*reinterpret_cast<unaligned_word*>(to)) : "r"(value), "r"(to));
#else
    reinterpret_cast<unaligned_word*>(to)->value = value;
#endif
}

// Copies `length` bytes from `distance` back, cut at `end`.  From a
// distance of 4 on, whole words: each is read from bytes already written
// and written once, in ascending order; the place's alignment does not
// change along a match, so the store is picked once.  The last 0 to 3
// bytes go one by one, in order, without a loop.  Nearer, byte by byte,
// each byte read after it was written.
ALWAYS_INLINE uint8_t* copy_match(uint8_t* out, uint32_t distance, uint32_t length, uint8_t* end) {
    const uint32_t room = uint32_t(end - out);
    if (length > room)
        length = room;
    const uint8_t* from = out - distance;
    uint8_t* const stop = out + length;
    if (distance < sizeof(unaligned_word)) {
        while (out != stop)
            *out++ = *from++;
        return stop;
    }
    uint8_t* const words_end = out + (length & ~uint32_t(sizeof(unaligned_word) - 1));
    if ((uintptr_t(out) & (sizeof(unaligned_word) - 1)) == 0) {
        for (; out != words_end; out += sizeof(unaligned_word), from += sizeof(unaligned_word))
            reinterpret_cast<aligned_word*>(out)->value = load_word(from);
    } else {
        for (; out != words_end; out += sizeof(unaligned_word), from += sizeof(unaligned_word))
            store_unaligned_word(out, load_word(from));
    }
    const uint32_t tail = length & (sizeof(unaligned_word) - 1);
    if (tail & 2) {
        out[0] = from[0];
        out[1] = from[1];
    }
    if (tail & 1)
        stop[-1] = *(stop - 1 - distance);
    return stop;
}

void set_initial_probabilities(cell* cells, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        cells[i] = probability_initial_value;
}

// Everything after the start bytes, up to and including the closing
// normalisation.
ALWAYS_INLINE decode_result decode_symbols(range_decoder rc, cell* workspace, const decode_window& window) {
    fixed_model& model = *reinterpret_cast<fixed_model*>(workspace);
    cell* const literals = workspace + probability_base_cells;
    uint8_t* const start = window.output;
    uint8_t* const end = start + window.output_size;
    const uint32_t position_mask = (1u << window.pb) - 1;
    // The literal coder's number is the low lp bits of the position, then
    // the high lc bits of the byte before: (position << 8 | byte) masked
    // and shifted right by 8 - lc.  Masking the bits that the shift drops
    // too leaves a multiple of 1 << (8 - lc), so shift and scaling by the
    // coder's size become one multiplication.
    const uint32_t literal_mask = ((((1u << window.lp) - 1) << 8) | 0xFF) & ~((1u << (8 - window.lc)) - 1);
    const uint32_t literal_scale = (probability_literal_cells * sizeof(cell)) >> (8 - window.lc);
    static_assert(probability_literal_cells * sizeof(cell) % (1 << 8) == 0, "the scale stays whole");

    uint8_t* out = start;
    model_state state;
    uint32_t rep0 = 1, rep1 = 1, rep2 = 1, rep3 = 1;
    uint32_t previous_byte = 0;

    while (out != end) {
        const uint32_t position = uint32_t(out - start);
        const unsigned position_state = position & position_mask;
        state_cells& here = state.cells(model);
        bool not_literal;
        if (!rc.flag(&here.is_match[position_state], not_literal))
            return decode_data_error;

        if (!not_literal) {
            const bool matched = !state.after_literal();
            cell* const coder =
                cell_at(literals, (((position << 8) | previous_byte) & literal_mask) * literal_scale);
            uint32_t node_offset = sizeof(cell);
            unsigned decoded = 0;
            if (matched && !decode_matched_literal(rc, coder, *(out - rep0), node_offset, decoded))
                return decode_data_error;
            if (!decode_literal(rc, coder, decoded, node_offset))
                return decode_data_error;
            previous_byte = (node_offset / sizeof(cell)) & 0xFF;
            *out++ = uint8_t(previous_byte);
            state.literal();
            continue;
        }

        bool repeat;
        if (!rc.flag(&here.is_rep, repeat))
            return decode_data_error;
        length_model* lengths = &model.match_length;
        if (repeat) {
            if (position == 0)
                return decode_data_error;
            bool not_rep0;
            if (!rc.flag(&here.is_rep_g0, not_rep0))
                return decode_data_error;
            if (!not_rep0) {
                bool long_repeat;
                if (!rc.flag(&here.is_rep0_long[position_state], long_repeat))
                    return decode_data_error;
                if (!long_repeat) {
                    previous_byte = *(out - rep0);
                    *out++ = uint8_t(previous_byte);
                    state.short_repeat();
                    continue;
                }
            } else {
                bool not_rep1;
                uint32_t distance;
                if (!rc.flag(&here.is_rep_g1, not_rep1))
                    return decode_data_error;
                if (!not_rep1) {
                    distance = rep1;
                } else {
                    bool not_rep2;
                    if (!rc.flag(&here.is_rep_g2, not_rep2))
                        return decode_data_error;
                    if (!not_rep2) {
                        distance = rep2;
                    } else {
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            lengths = &model.repeat_length;
            state.repeat();
        } else {
            state.match();
        }

        // One length coder serves both, so its code exists once.
        uint32_t length;
        if (!decode_length(rc, *lengths, position_state, length))
            return decode_data_error;
        if (!repeat) {
            uint32_t distance;
            if (!decode_distance(rc, model, length, distance))
                return decode_data_error;
            if (distance >= position) {
                if (distance == end_marker_distance)
                    break;
                return decode_data_error;
            }
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance + 1;
        }
        out = copy_match(out, rep0, length + min_match_length, end);
        // Read back here rather than kept through the match's decoding,
        // where its register is needed.
        previous_byte = *(out - 1);
    }

    // The closing normalisation: its byte must be there, its value is not used.
    if (rc.range < top_value && rc.next == rc.limit)
        return decode_data_error;
    return decode_success;
}

} // namespace

extern "C" decode_result lzma_decode_window(const decode_window* window) {
    set_initial_probabilities(window->workspace, probability_cells(window->lc, window->lp));
    if (window->input_length < range_coder_init_bytes)
        return decode_data_error;

    // The first start byte takes no part in decoding and is not read.  The
    // other four one load each: merged into one word load they would be
    // read past a short window.
    range_decoder rc;
    rc.range = 0xFFFFFFFFu;
    rc.code = 0;
    const volatile uint8_t* start_bytes = window->input;
    for (uint32_t i = 1; i < range_coder_init_bytes; ++i)
        rc.code = (rc.code << 8) | start_bytes[i];
    rc.next = window->input + range_coder_init_bytes;
    rc.limit = window->input + window->input_length;

    return decode_symbols(rc, window->workspace, *window);
}
