// A small LZMA encoder for the tests: it writes exactly the symbols it is
// told (literals, matches, repeats, the end marker), valid or not, so a
// test can put a match first, pick a distance, or end where the closing
// normalisation needs a byte.  It chooses nothing by itself.
#ifndef BRIMLET_TESTS_LZMA_TEST_STREAM_ENCODER_H
#define BRIMLET_TESTS_LZMA_TEST_STREAM_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace lzma_test {

struct stream_properties {
    uint32_t lc = 3, lp = 0, pb = 2;
    uint8_t byte() const { return uint8_t((pb * 5 + lp) * 9 + lc); }
};

class test_stream_encoder {
public:
    explicit test_stream_encoder(stream_properties properties = {});

    void literal(uint8_t byte);
    void literals(const std::vector<uint8_t>& bytes);
    // distance counts back from the next byte: 1 repeats the last byte.
    void match(uint32_t distance, uint32_t length);
    // index 0..3 picks one of the four remembered distances.
    void repeat(unsigned index, uint32_t length);
    void short_repeat(); // one byte at the last distance
    void end_marker();

    // Input bytes the decoder takes for the symbols so far, its closing
    // normalisation included: the five start bytes plus one per shift.
    uint32_t bytes_needed() const { return 5 + shifts_; }
    // Whether the last bit left the range below 2^24, so that the closing
    // normalisation takes one more byte.
    bool closing_takes_a_byte() const { return last_bit_shifted_; }

    // The bytes the symbols stand for, as far as they are valid.
    const std::vector<uint8_t>& plain() const { return plain_; }

    // Flushes the range encoder (five shifts) and returns the range-coded
    // data; the encoder is spent afterwards.
    std::vector<uint8_t> finish();

private:
    void encode_bit(uint32_t& probability, unsigned bit);
    void encode_direct(uint32_t value, unsigned count);
    void encode_tree(uint32_t* probabilities, unsigned bits, uint32_t symbol);
    void encode_reverse_tree(uint32_t* probabilities, unsigned bits, uint32_t symbol);
    void encode_length(bool for_repeat, uint32_t length);
    void encode_distance(uint32_t zero_based_distance, uint32_t length);
    void shift_low();
    void copy_from_history(uint32_t distance, uint32_t length);
    unsigned position_state() const;

    struct length_model {
        uint32_t choice, choice2;
        uint32_t low[16][8], mid[16][8], high[256];
    };

    stream_properties properties_;
    // Range encoder.
    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
    uint8_t cache_ = 0;
    uint64_t cache_size_ = 1;
    uint32_t shifts_ = 0;
    bool last_bit_shifted_ = false;
    std::vector<uint8_t> out_;
    // Model.
    unsigned state_ = 0;
    uint32_t reps_[4] = {1, 1, 1, 1};
    uint32_t is_match_[12][16], is_rep_[12], is_rep_g0_[12], is_rep_g1_[12], is_rep_g2_[12];
    uint32_t is_rep0_long_[12][16];
    uint32_t pos_slot_[4][64], spec_pos_[114], align_[16];
    length_model match_length_, repeat_length_;
    std::vector<uint32_t> literal_;
    std::vector<uint8_t> plain_;
};

// A complete LZMA-alone stream: 13-byte header, then the range-coded data.
std::vector<uint8_t> with_header(uint8_t properties, uint32_t dictionary_size,
                                 uint64_t declared_size, const std::vector<uint8_t>& data);

// The same bytes for the same count and seed, on every run.
std::vector<uint8_t> pseudo_random(size_t count, uint32_t seed);

// A stream, the bytes it stands for, and the number of input bytes the
// decoder takes for the data (needed) and with the end marker, if any
// (needed_all).
struct encoded_stream {
    std::vector<uint8_t> plain, data;
    uint32_t needed = 0, needed_all = 0;
};
// Finishes the encoder; needed and needed_all count all its symbols.
encoded_stream finish_stream(test_stream_encoder& encoder);

// Literals, then the symbols of `last`, with as many literals as it takes
// for the last bit to leave the range below 2^24: the closing
// normalisation then takes one more byte, the stream's last needed one.
encoded_stream closing_takes_a_byte_after(const std::function<void(test_stream_encoder&)>& last,
                                          stream_properties properties = {});

} // namespace lzma_test

#endif
