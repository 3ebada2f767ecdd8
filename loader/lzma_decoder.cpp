// The loader's LZMA decoder: one pass from the input window into the output
// window, which is also the dictionary.  Written for the loader's contract:
// the cells are set before any input is read, each input byte is read at
// most once and in order, each output byte is written once and in order,
// and the window running out anywhere the range decoder needs a byte is the
// one failure besides a distance reaching before the window.
//
// The same source builds for the host (tests, fuzzers) and for the loader.
#include "loader/lzma_binding.h"

#include "boot/layout.h"

using namespace brimlet;

namespace {

#define ALWAYS_INLINE inline __attribute__((always_inline))

using cell = uint32_t;

// ---------------------------------------------------------------------------
// The model's cells.  The order is this decoder's own; only the count is
// fixed: 1846 cells, then 768 for each literal coder.

constexpr unsigned state_count = 12;
constexpr unsigned literal_states = 7; // states below this follow a literal
constexpr unsigned position_states_max = 16;
constexpr unsigned length_to_slot_states = 4;
constexpr unsigned slot_bits = 6;
constexpr unsigned first_modelled_slot = 4;  // slots below are the distance
constexpr unsigned first_direct_slot = 14;   // slots from here use direct bits
constexpr unsigned modelled_distance_cells = 114;
constexpr unsigned align_bits = 4;
constexpr unsigned min_match_length = 2;

struct length_model {
    cell choice;
    cell choice2;
    cell low[position_states_max][8];  // lengths 2..9, a 3-bit tree each
    cell mid[position_states_max][8];  // 10..17
    cell high[256];                    // 18..273
};

struct fixed_model {
    cell is_match[state_count][position_states_max];
    cell is_rep[state_count];
    cell is_rep_g0[state_count];
    cell is_rep_g1[state_count];
    cell is_rep_g2[state_count];
    cell is_rep0_long[state_count][position_states_max];
    cell slot[length_to_slot_states][1 << slot_bits];
    cell modelled_distance[modelled_distance_cells];
    cell align[1 << align_bits];
    length_model match_length;
    length_model repeat_length;
    cell literal[][probability_literal_cells]; // 1 << (lc + lp) coders
};
static_assert(sizeof(fixed_model) == probability_base_cells * sizeof(cell),
              "the model's fixed part is 1846 cells");
static_assert(sizeof(length_model) == 514 * sizeof(cell), "a length coder is 514 cells");

// ---------------------------------------------------------------------------
// The range decoder.

constexpr uint32_t top_value = 1u << 24;
constexpr unsigned probability_bits = 11;
constexpr unsigned move_bits = 5;
constexpr cell highest_probability = 2017; // the fixed point of the update towards 0

// p + ((2048 - p) >> 5) as p - ((p - 2017) >> 5): with an arithmetic shift
// the two agree for every value a cell can hold, 31 to 2017.
constexpr cell moved_towards_zero(cell p) {
    return p - cell(int32_t(p - highest_probability) >> move_bits);
}
constexpr bool update_agrees_over_cell_range() {
    for (cell p = 31; p <= highest_probability; ++p)
        if (moved_towards_zero(p) != p + (((1u << probability_bits) - p) >> move_bits))
            return false;
    return true;
}
static_assert(update_agrees_over_cell_range(), "three-instruction update towards bit 0");

// Input bytes are read one load each: a compiler that merged neighbouring
// byte loads into one word load would read past a short window.
ALWAYS_INLINE uint32_t input_byte(const uint8_t* p) { return *static_cast<const volatile uint8_t*>(p); }

struct range_decoder {
    uint32_t range;
    uint32_t code;
    const uint8_t* next;
    const uint8_t* limit;

    // False when a byte is needed and the window is exhausted.
    ALWAYS_INLINE bool normalize() {
        if (range >= top_value)
            return true;
        if (next == limit)
            return false;
        range <<= 8;
        code = (code << 8) | input_byte(next);
        ++next;
        return true;
    }

    // One adaptive bit, shifted into `symbol`.
    ALWAYS_INLINE bool bit(cell& probability, uint32_t& symbol) {
        if (!normalize())
            return false;
        const cell p = probability;
        const uint32_t bound = (range >> probability_bits) * p;
        if (code < bound) {
            range = bound;
            probability = moved_towards_zero(p);
            symbol = symbol << 1;
        } else {
            range -= bound;
            code -= bound;
            probability = p - (p >> move_bits);
            symbol = (symbol << 1) | 1;
        }
        return true;
    }

    ALWAYS_INLINE bool direct_bit(uint32_t& value) {
        if (!normalize())
            return false;
        range >>= 1;
        if (code >= range) {
            code -= range;
            value = (value << 1) | 1;
        } else {
            value <<= 1;
        }
        return true;
    }

    // A bit tree of `bits` levels; `symbol` comes back without its top bit.
    template <unsigned bits>
    ALWAYS_INLINE bool tree(cell* cells, uint32_t& symbol) {
        uint32_t node = 1;
        for (unsigned i = 0; i < bits; ++i)
            if (!bit(cells[node], node))
                return false;
        symbol = node - (1u << bits);
        return true;
    }

    // A bit tree read lowest bit first, for the low bits of a distance.
    ALWAYS_INLINE bool reverse_tree(cell* cells, unsigned bits, uint32_t& value) {
        uint32_t node = 1;
        for (unsigned i = 0; i < bits; ++i) {
            if (!bit(cells[node], node))
                return false;
            value |= (node & 1) << i;
        }
        return true;
    }
};

// ---------------------------------------------------------------------------
// The parts of one symbol.

// The next state after a literal, a match, a repeat or a short repeat.
ALWAYS_INLINE unsigned after_literal(unsigned state) {
    return state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
}
ALWAYS_INLINE unsigned after_match(unsigned state) { return state < literal_states ? 7 : 10; }
ALWAYS_INLINE unsigned after_repeat(unsigned state) { return state < literal_states ? 8 : 11; }
ALWAYS_INLINE unsigned after_short_repeat(unsigned state) { return state < literal_states ? 9 : 11; }

ALWAYS_INLINE bool decode_literal(range_decoder& rc, cell* coder, uint32_t& byte) {
    uint32_t node;
    if (!rc.tree<8>(coder, node))
        return false;
    byte = node;
    return true;
}

// While the decoded bits equal those of the byte at the last distance, the
// coder's second and third quarters serve; from the first bit that differs
// on, the plain tree does.
ALWAYS_INLINE bool decode_matched_literal(range_decoder& rc, cell* coder, uint32_t match_byte,
                                          uint32_t& byte) {
    uint32_t node = 1;
    while (node < 0x100) {
        const uint32_t match_bit = (match_byte >> 7) & 1;
        match_byte <<= 1;
        if (!rc.bit(coder[0x100 + (match_bit << 8) + node], node))
            return false;
        if ((node & 1) != match_bit)
            break;
    }
    while (node < 0x100)
        if (!rc.bit(coder[node], node))
            return false;
    byte = node - 0x100;
    return true;
}

// Match length less 2, 0 to 271.
ALWAYS_INLINE bool decode_length(range_decoder& rc, length_model& model, unsigned position_state,
                                 uint32_t& length) {
    uint32_t choice = 0;
    if (!rc.bit(model.choice, choice))
        return false;
    if (choice == 0)
        return rc.tree<3>(model.low[position_state], length);
    if (!rc.bit(model.choice2, choice))
        return false;
    if (choice == 2) {
        if (!rc.tree<3>(model.mid[position_state], length))
            return false;
        length += 8;
        return true;
    }
    if (!rc.tree<8>(model.high, length))
        return false;
    length += 16;
    return true;
}

// The distance less 1; 0xFFFFFFFF is the end marker.
ALWAYS_INLINE bool decode_distance(range_decoder& rc, fixed_model& model, uint32_t length,
                                   uint32_t& distance) {
    const unsigned slot_state = length < length_to_slot_states ? length : length_to_slot_states - 1;
    uint32_t slot;
    if (!rc.tree<slot_bits>(model.slot[slot_state], slot))
        return false;
    if (slot < first_modelled_slot) {
        distance = slot;
        return true;
    }
    const unsigned low_bits = (slot >> 1) - 1;
    distance = (2 | (slot & 1)) << low_bits;
    if (slot < first_direct_slot)
        return rc.reverse_tree(model.modelled_distance + distance - slot - 1, low_bits, distance);
    uint32_t direct = 0;
    for (unsigned i = 0; i < low_bits - align_bits; ++i)
        if (!rc.direct_bit(direct))
            return false;
    distance += direct << align_bits;
    return rc.reverse_tree(model.align, align_bits, distance);
}

// Copies `length` bytes from `distance` back, cut at `end`.
ALWAYS_INLINE uint8_t* copy_match(uint8_t* out, uint32_t distance, uint32_t length, uint8_t* end) {
    const uint32_t room = uint32_t(end - out);
    if (length > room)
        length = room;
    const uint8_t* from = out - distance;
    for (uint32_t i = 0; i < length; ++i)
        out[i] = from[i];
    return out + length;
}

void set_initial_probabilities(cell* cells, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        cells[i] = probability_initial_value;
}

// Everything after the start bytes, up to and including the closing
// normalisation.
decode_result decode_symbols(range_decoder& rc, fixed_model& model, const decode_window& window) {
    uint8_t* const start = window.output;
    uint8_t* const end = start + window.output_size;
    const uint32_t position_mask = (1u << window.pb) - 1;
    const uint32_t literal_position_mask = (1u << window.lp) - 1;
    const unsigned lc = window.lc;

    uint8_t* out = start;
    unsigned state = 0;
    uint32_t rep0 = 1, rep1 = 1, rep2 = 1, rep3 = 1;
    uint32_t previous_byte = 0;

    while (out != end) {
        const uint32_t position = uint32_t(out - start);
        const unsigned position_state = position & position_mask;
        uint32_t kind = 0;
        if (!rc.bit(model.is_match[state][position_state], kind))
            return decode_data_error;

        if (kind == 0) {
            // After a literal the byte before is still at hand; after a
            // match or repeat at least one byte has been written.
            if (state >= literal_states)
                previous_byte = *(out - 1);
            cell* coder = model.literal[(((position & literal_position_mask) << 8) | previous_byte) >> (8 - lc)];
            uint32_t byte;
            if (state < literal_states) {
                if (!decode_literal(rc, coder, byte))
                    return decode_data_error;
            } else if (!decode_matched_literal(rc, coder, *(out - rep0), byte)) {
                return decode_data_error;
            }
            *out++ = uint8_t(byte);
            previous_byte = byte;
            state = after_literal(state);
            continue;
        }

        uint32_t length;
        if (!rc.bit(model.is_rep[state], kind))
            return decode_data_error;
        if (kind == 2) {
            if (!decode_length(rc, model.match_length, position_state, length))
                return decode_data_error;
            uint32_t distance;
            if (!decode_distance(rc, model, length, distance))
                return decode_data_error;
            if (distance >= position) {
                if (distance == 0xFFFFFFFFu)
                    break; // the end marker
                return decode_data_error;
            }
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            rep0 = distance + 1;
            state = after_match(state);
        } else {
            if (position == 0)
                return decode_data_error;
            uint32_t which = 0;
            if (!rc.bit(model.is_rep_g0[state], which))
                return decode_data_error;
            if (which == 0) {
                uint32_t long_repeat = 0;
                if (!rc.bit(model.is_rep0_long[state][position_state], long_repeat))
                    return decode_data_error;
                if (long_repeat == 0) {
                    *out = *(out - rep0);
                    ++out;
                    state = after_short_repeat(state);
                    continue;
                }
            } else {
                uint32_t distance;
                which = 0;
                if (!rc.bit(model.is_rep_g1[state], which))
                    return decode_data_error;
                if (which == 0) {
                    distance = rep1;
                } else {
                    which = 0;
                    if (!rc.bit(model.is_rep_g2[state], which))
                        return decode_data_error;
                    if (which == 0) {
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
            if (!decode_length(rc, model.repeat_length, position_state, length))
                return decode_data_error;
            state = after_repeat(state);
        }
        out = copy_match(out, rep0, length + min_match_length, end);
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

    // The first start byte takes no part in decoding and is not read.
    range_decoder rc;
    rc.range = 0xFFFFFFFFu;
    rc.code = 0;
    for (uint32_t i = 1; i < range_coder_init_bytes; ++i)
        rc.code = (rc.code << 8) | input_byte(window->input + i);
    rc.next = window->input + range_coder_init_bytes;
    rc.limit = window->input + window->input_length;

    return decode_symbols(rc, *reinterpret_cast<fixed_model*>(window->workspace), *window);
}
