/*
 * Turns LZMA symbols, one call each, into range-coded bytes. Literals, matches and repeats code
 * their bits under the current state and position, and then update the state and plain_, so that
 * the next symbol meets the contexts a decoder would have; end_marker changes neither. Modelled
 * bits pass through encode_bit and unmodelled ones through encode_direct, and both hand finished
 * bytes to shift_low. finish must come after the last symbol, and the free functions at the end
 * build whole streams from the result.
 */
#include "tests/lzma/test_stream_encoder.h"

#include <algorithm>

#include "host/little_endian.h"
#include "host/random.h"
#include "loader/stream_header.h"

namespace lzma_test {

namespace {

constexpr uint32_t top_value = 1u << 24;
// Half of 2048, so a fresh cell gives both bit values the same chance.
constexpr uint32_t initial_probability = 0x400;
constexpr unsigned literal_states = 7;
// Slots from 14 up, that is zero-based distances from 128, send their middle bits unmodelled.
constexpr unsigned end_position_model_index = 14;

template <typename T, size_t N>
void fill_probabilities(T (&array)[N]) {
    std::fill(reinterpret_cast<uint32_t*>(array), reinterpret_cast<uint32_t*>(array) + sizeof(array) / 4,
              initial_probability);
}

// The slot holds the bit length and the bit below the top one. Distance 100 has 7 bits and its
// second bit set, so it gets 2 * 6 + 1 = 13. The early return also keeps 0 away from
// __builtin_clz, which is undefined for it.
unsigned slot_of(uint32_t zero_based_distance) {
    if (zero_based_distance < 4)
        return zero_based_distance;
    unsigned bits = 32 - __builtin_clz(zero_based_distance);
    return 2 * (bits - 1) + ((zero_based_distance >> (bits - 2)) & 1);
}

} // namespace

test_stream_encoder::test_stream_encoder(stream_properties properties)
    : properties_(properties), literal_(0x300u << (properties.lc + properties.lp), initial_probability) {
    fill_probabilities(is_match_);
    fill_probabilities(is_rep_);
    fill_probabilities(is_rep_g0_);
    fill_probabilities(is_rep_g1_);
    fill_probabilities(is_rep_g2_);
    fill_probabilities(is_rep0_long_);
    fill_probabilities(pos_slot_);
    fill_probabilities(spec_pos_);
    fill_probabilities(align_);
    // length_model holds nothing but uint32_t cells, so it can be filled as one flat run; a member
    // of another type would break this.
    std::fill(reinterpret_cast<uint32_t*>(&match_length_),
              reinterpret_cast<uint32_t*>(&match_length_ + 1), initial_probability);
    std::fill(reinterpret_cast<uint32_t*>(&repeat_length_),
              reinterpret_cast<uint32_t*>(&repeat_length_ + 1), initial_probability);
}

// A byte whose value a later carry could still change is held back: cache_ is the oldest such
// byte, and cache_size_ counts it plus the 0xFF bytes behind it. With cache_ 0x12, a count of 3
// and a carry, 13 00 00 goes out. When the top byte of low_ is 0xFF and there is no carry, only
// the count grows.
void test_stream_encoder::shift_low() {
    if (uint32_t(low_) < 0xFF000000u || (low_ >> 32) != 0) {
        uint8_t carry = uint8_t(low_ >> 32);
        uint8_t pending = cache_;
        do {
            out_.push_back(uint8_t(pending + carry));
            pending = 0xFF;
        } while (--cache_size_ != 0);
        cache_ = uint8_t(low_ >> 24);
    }
    ++cache_size_;
    // The cast drops the carry, already added, and the top byte, now in cache_ or counted as a
    // pending 0xFF.
    low_ = uint64_t(uint32_t(low_) << 8);
}

// A 0 takes the lower part of the range, a 1 the rest. From 1024 the cell moves to 1056 after a 0
// and to 992 after a 1. Cells stay within 31 to 2017, so neither part drops below 2^16 and one
// shift restores the range.
void test_stream_encoder::encode_bit(uint32_t& probability, unsigned bit) {
    const uint32_t bound = (range_ >> 11) * probability;
    if (bit == 0) {
        range_ = bound;
        probability += (2048 - probability) >> 5;
    } else {
        low_ += bound;
        range_ -= bound;
        probability -= probability >> 5;
    }
    last_bit_shifted_ = false;
    while (range_ < top_value) {
        range_ <<= 8;
        shift_low();
        ++shifts_;
        last_bit_shifted_ = true;
    }
}

// Each bit halves the range, highest bit first. A range of at least 2^24 stays at or above 2^23,
// so a single shift is enough.
void test_stream_encoder::encode_direct(uint32_t value, unsigned count) {
    while (count-- != 0) {
        range_ >>= 1;
        if ((value >> count) & 1)
            low_ += range_;
        last_bit_shifted_ = false;
        if (range_ < top_value) {
            range_ <<= 8;
            shift_low();
            ++shifts_;
            last_bit_shifted_ = true;
        }
    }
}

// Highest bit first; the leading 1 in node makes each prefix its own cell. Symbol 5 in 3 bits uses
// cells 1, 3 and 6.
void test_stream_encoder::encode_tree(uint32_t* probabilities, unsigned bits, uint32_t symbol) {
    uint32_t node = 1;
    while (bits-- != 0) {
        const unsigned bit = (symbol >> bits) & 1;
        encode_bit(probabilities[node], bit);
        node = (node << 1) | bit;
    }
}

// Lowest bit first: symbol 6 in 4 bits uses cells 1, 2, 5 and 11.
void test_stream_encoder::encode_reverse_tree(uint32_t* probabilities, unsigned bits, uint32_t symbol) {
    uint32_t node = 1;
    while (bits-- != 0) {
        const unsigned bit = symbol & 1;
        symbol >>= 1;
        encode_bit(probabilities[node], bit);
        node = (node << 1) | bit;
    }
}

unsigned test_stream_encoder::position_state() const {
    return uint32_t(plain_.size()) & ((1u << properties_.pb) - 1);
}

// Lengths 2 to 9 use low, 10 to 17 mid and 18 to 273 high. It reads the position state itself, so
// it must run before the symbol's bytes join plain_.
void test_stream_encoder::encode_length(bool for_repeat, uint32_t length) {
    length_model& model = for_repeat ? repeat_length_ : match_length_;
    const uint32_t value = length - 2;
    const unsigned pos_state = position_state();
    if (value < 8) {
        encode_bit(model.choice, 0);
        encode_tree(model.low[pos_state], 3, value);
    } else if (value < 16) {
        encode_bit(model.choice, 1);
        encode_bit(model.choice2, 0);
        encode_tree(model.mid[pos_state], 3, value - 8);
    } else {
        encode_bit(model.choice, 1);
        encode_bit(model.choice2, 1);
        encode_tree(model.high, 8, value - 16);
    }
}

// Zero-based distance 1000 gives slot 19, base 768 and remainder 232: 14 goes out as 4 direct
// bits, then 8 through align_.
void test_stream_encoder::encode_distance(uint32_t zero_based_distance, uint32_t length) {
    const unsigned length_state = std::min<uint32_t>(length - 2, 3);
    const unsigned slot = slot_of(zero_based_distance);
    encode_tree(pos_slot_[length_state], 6, slot);
    if (slot < 4)
        return;
    const unsigned footer_bits = (slot >> 1) - 1;
    const uint32_t base = (2 | (slot & 1)) << footer_bits;
    const uint32_t reduced = zero_based_distance - base;
    if (slot < end_position_model_index) {
        // The decoder's cells for this slot start at base - slot - 1.
        encode_reverse_tree(spec_pos_ + base - slot - 1, footer_bits, reduced);
    } else {
        encode_direct(reduced >> 4, footer_bits - 4);
        encode_reverse_tree(align_, 4, reduced & 15);
    }
}

// Copying bytewise lets a match overlap its own output: distance 1 repeats the last byte. A
// distance reaching before the start yields zeros.
void test_stream_encoder::copy_from_history(uint32_t distance, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        const size_t size = plain_.size();
        plain_.push_back(distance <= size ? plain_[size - distance] : 0);
    }
}

void test_stream_encoder::literal(uint8_t byte) {
    const unsigned pos_state = position_state();
    encode_bit(is_match_[state_][pos_state], 0);
    const uint32_t position = uint32_t(plain_.size());
    const uint32_t previous = plain_.empty() ? 0 : plain_.back();
    // With lc 3 and lp 0, a previous byte of 0x61 selects context 3, whose cells start at 0x900.
    const uint32_t context = ((position & ((1u << properties_.lp) - 1)) << properties_.lc) +
                             (previous >> (8 - properties_.lc));
    uint32_t* probabilities = &literal_[0x300 * context];
    uint32_t symbol = 1;
    if (state_ < literal_states) {
        encode_tree(probabilities, 8, byte);
    } else {
        // Matched literal: the byte at the last distance steers the model
        // until the first bit that differs.
        uint32_t match_byte = reps_[0] <= position ? plain_[position - reps_[0]] : 0;
        uint32_t offset = 0x100;
        for (int i = 7; i >= 0; --i) {
            const unsigned bit = (byte >> i) & 1;
            match_byte <<= 1;
            const uint32_t match_bit = match_byte & offset;
            encode_bit(probabilities[offset + match_bit + symbol], bit);
            symbol = (symbol << 1) | bit;
            // While the bits agree, offset stays 0x100 and the match bit picks between two sets of
            // cells. The first difference makes it 0, which leaves the plain tree cells for the
            // remaining bits.
            offset &= bit ? match_bit : ~match_bit;
        }
    }
    // After a match in state 7 or 10, three literals lead through 4 and 1 back to 0.
    state_ = state_ < 4 ? 0 : (state_ < 10 ? state_ - 3 : state_ - 6);
    plain_.push_back(byte);
}

void test_stream_encoder::literals(const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes)
        literal(byte);
}

// distance must be at least 1, as the coded value is one less.
void test_stream_encoder::match(uint32_t distance, uint32_t length) {
    const unsigned pos_state = position_state();
    encode_bit(is_match_[state_][pos_state], 1);
    encode_bit(is_rep_[state_], 0);
    encode_length(false, length);
    encode_distance(distance - 1, length);
    reps_[3] = reps_[2];
    reps_[2] = reps_[1];
    reps_[1] = reps_[0];
    reps_[0] = distance;
    state_ = state_ < literal_states ? 7 : 10;
    copy_from_history(distance, length);
}

void test_stream_encoder::end_marker() {
    const unsigned pos_state = position_state();
    encode_bit(is_match_[state_][pos_state], 1);
    encode_bit(is_rep_[state_], 0);
    encode_length(false, 2);
    // This value lands in slot 63 with all its lower bits set. The length is only a carrier, and
    // no bytes are added to plain_.
    encode_distance(0xFFFFFFFFu, 2);
}

void test_stream_encoder::short_repeat() {
    const unsigned pos_state = position_state();
    encode_bit(is_match_[state_][pos_state], 1);
    encode_bit(is_rep_[state_], 1);
    encode_bit(is_rep_g0_[state_], 0);
    encode_bit(is_rep0_long_[state_][pos_state], 0);
    state_ = state_ < literal_states ? 9 : 11;
    copy_from_history(reps_[0], 1);
}

void test_stream_encoder::repeat(unsigned index, uint32_t length) {
    const unsigned pos_state = position_state();
    encode_bit(is_match_[state_][pos_state], 1);
    encode_bit(is_rep_[state_], 1);
    if (index == 0) {
        encode_bit(is_rep_g0_[state_], 0);
        encode_bit(is_rep0_long_[state_][pos_state], 1);
    } else {
        encode_bit(is_rep_g0_[state_], 1);
        if (index == 1) {
            encode_bit(is_rep_g1_[state_], 0);
        } else {
            encode_bit(is_rep_g1_[state_], 1);
            encode_bit(is_rep_g2_[state_], index == 3);
        }
        const uint32_t distance = reps_[index];
        // The chosen distance moves to the front and those before it move down one: index 2 turns
        // a, b, c, d into c, a, b, d.
        for (unsigned i = index; i > 0; --i)
            reps_[i] = reps_[i - 1];
        reps_[0] = distance;
    }
    encode_length(true, length);
    state_ = state_ < literal_states ? 8 : 11;
    copy_from_history(reps_[0], length);
}

// Five shifts push out the held byte and the four bytes of low_, so the result is exactly
// bytes_needed() long.
std::vector<uint8_t> test_stream_encoder::finish() {
    for (int i = 0; i < 5; ++i)
        shift_low();
    return out_;
}

// Nothing is checked against data, so a test can declare any size or properties.
std::vector<uint8_t> with_header(uint8_t properties, uint32_t dictionary_size,
                                 uint64_t declared_size, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> stream(brimlet::stream_header_size);
    stream[brimlet::header_properties_offset] = properties;
    brimlet::host::set_le32_at(stream, brimlet::header_dictionary_offset, dictionary_size);
    brimlet::host::set_le64_at(stream, brimlet::header_size_offset, declared_size);
    stream.insert(stream.end(), data.begin(), data.end());
    return stream;
}

std::vector<uint8_t> pseudo_random(size_t count, uint32_t seed) {
    return brimlet::host::random_source(seed).bytes(count);
}

encoded_stream finish_stream(test_stream_encoder& encoder) {
    encoded_stream s;
    s.plain = encoder.plain();
    s.needed = s.needed_all = encoder.bytes_needed();
    s.data = encoder.finish();
    return s;
}

encoded_stream closing_takes_a_byte_after(const std::function<void(test_stream_encoder&)>& last,
                                          stream_properties properties) {
    // Symbols cannot be taken back, so each count starts with a fresh encoder. last may therefore
    // run many times and should write the same symbols each time.
    for (size_t n = 1;; ++n) {
        test_stream_encoder encoder(properties);
        encoder.literals(pseudo_random(n, 11));
        last(encoder);
        if (encoder.closing_takes_a_byte())
            return finish_stream(encoder);
    }
}

} // namespace lzma_test
