/*
 * Builds the fixed list of short LZMA windows, each paired with the outcome and the output bytes
 * expected of a decoder. A recipe either drives the test encoder and keeps all or part of the
 * finished data, or, where no output is to be written, takes pseudo-random bytes. crafted_streams
 * gathers the recipes under their names, and crafted_file puts a header in front of one window.
 */
#include "tests/lzma/crafted_streams.h"

#include "image/lzma_encoder.h"

namespace lzma_test {

namespace {

using bytes = std::vector<uint8_t>;

// The image's own properties, and the two ends of the workspace's range.
constexpr stream_properties image_properties{1, 2, 2};
constexpr stream_properties smallest_workspace{0, 0, 0};
constexpr stream_properties largest_workspace{8, 4, 4};

// length must not exceed data.size(), as the end iterator is not checked.
bytes prefix(const bytes& data, uint32_t length) { return bytes(data.begin(), data.begin() + length); }

crafted_stream nothing_to_write(const char* name, stream_properties properties, uint32_t window_length,
                                uint32_t declared_size, decode_result expected) {
    // The empty last member means the output window must stay as it was, even in window4-size1,
    // where one byte is declared.
    return {name, properties, pseudo_random(window_length, window_length + 1), declared_size, expected, {}};
}

// The last symbol leaves the range below 2^24: the window ends either
// just before the byte the closing normalisation needs, or with it.
crafted_stream closing(const char* name, const std::function<void(test_stream_encoder&)>& last,
                       bool with_closing_byte) {
    const encoded_stream s = closing_takes_a_byte_after(last, image_properties);
    const uint32_t length = s.needed - (with_closing_byte ? 0 : 1);
    // Both variants expect the whole of s.plain: the missing byte is needed only after the last
    // symbol, so the short window fails with its output already written.
    return {name,         image_properties, prefix(s.data, length), uint32_t(s.plain.size()),
            with_closing_byte ? decode_success : decode_data_error, s.plain};
}

crafted_stream marker_before_size() {
    test_stream_encoder encoder(image_properties);
    encoder.literals(pseudo_random(9, 4));
    encoder.match(4, 6);
    encoder.end_marker();
    const encoded_stream s = finish_stream(encoder);
    // Nine literals and a match of 6 give 15 bytes, and 55 are declared. The marker therefore ends
    // the decoding, so the window runs to needed_all to include it.
    return {"marker-early", image_properties, prefix(s.data, s.needed_all), uint32_t(s.plain.size()) + 40,
            decode_success, s.plain};
}

crafted_stream distance_too_far() {
    test_stream_encoder encoder(image_properties);
    encoder.literals(pseudo_random(3, 8));
    // Distance 4 after three literals reaches one byte before the start of the output. Only those
    // three bytes are expected, with nothing of the match.
    encoder.match(4, 5);
    const encoded_stream s = finish_stream(encoder);
    return {"distance-too-far", image_properties, s.data, uint32_t(s.plain.size()), decode_data_error,
            prefix(s.plain, 3)};
}

void ends_in_match(test_stream_encoder& e) { e.match(1, 7); }

// A match far enough back to be copied a word at a time, to a word-aligned
// or an unaligned place in the output window.
crafted_stream word_copy(const char* name, uint32_t literals) {
    test_stream_encoder encoder(image_properties);
    encoder.literals(pseudo_random(literals, 6));
    // Distance 5 is more than a word, so a copied word never overlaps its source. The match starts
    // at output offset 8 (a multiple of 4) or 9, depending on literals.
    encoder.match(5, 8);
    const encoded_stream s = finish_stream(encoder);
    return {name, image_properties, s.data, uint32_t(s.plain.size()), decode_success, s.plain};
}

} // namespace

// make_crafted looks recipes up by name and takes the first hit, so names must stay unique.
std::vector<crafted_stream> crafted_streams() {
    return {
        nothing_to_write("window0-size0", image_properties, 0, 0, decode_data_error),
        nothing_to_write("window4-size1", image_properties, 4, 1, decode_data_error),
        nothing_to_write("start5-size0", image_properties, 5, 0, decode_success),
        nothing_to_write("start6-size0", image_properties, 6, 0, decode_success),
        nothing_to_write("lc0lp0-size0", smallest_workspace, 5, 0, decode_success),
        nothing_to_write("lc8lp4-size0", largest_workspace, 7, 0, decode_success),
        closing("literal-closing-short", [](test_stream_encoder&) {}, false),
        closing("literal-closing-byte", [](test_stream_encoder&) {}, true),
        closing("match-closing-short", ends_in_match, false),
        closing("match-closing-byte", ends_in_match, true),
        marker_before_size(),
        distance_too_far(),
        word_copy("match-to-aligned", 8),
        word_copy("match-to-unaligned", 9),
    };
}

std::vector<uint8_t> crafted_file(const crafted_stream& c) {
    return with_header(c.properties.byte(), brimlet::image_dictionary_size, c.declared_size, c.window);
}

} // namespace lzma_test
