// The decoding call's contract, on streams made symbol by symbol with the
// test encoder.  Every run has its input window in a block of exactly its
// length (the sanitizer reports any read outside it) and guards around the
// output window and the workspace.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/lzma/decode_harness.h"

namespace lzma_test {
namespace {

using bytes = std::vector<uint8_t>;

bytes pseudo_random(size_t count, uint32_t seed) {
    bytes out(count);
    for (uint8_t& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return out;
}

// Literals, matches near and far, all four repeats and a short repeat.
void encode_mixed_symbols(test_stream_encoder& encoder) {
    encoder.literals(pseudo_random(600, 7));
    encoder.match(100, 50);
    encoder.repeat(0, 10);
    encoder.short_repeat();
    encoder.literal('x');
    encoder.match(650, 273);
    encoder.match(3, 2);
    encoder.repeat(1, 5);
    encoder.repeat(2, 3);
    encoder.repeat(3, 4);
    encoder.literals(pseudo_random(40, 9));
    encoder.match(1, 18);
}

bytes window_with(const bytes& written, uint32_t declared_size) {
    bytes window(written);
    window.resize(declared_size, output_fill);
    return window;
}

void expect_guards_intact(const binding_run& run) {
    EXPECT_TRUE(run.output_guards_intact) << "a byte outside the output window changed";
    EXPECT_TRUE(run.workspace_guards_intact) << "a word outside the workspace changed";
}

// ---------------------------------------------------------------------------
// Start bytes: the window must hold the five bytes that start the range
// decoder, whatever the declared size.

struct start_case {
    uint32_t window_length;
    uint32_t declared_size;
    decode_result expected;
};

class StartBytes : public testing::TestWithParam<start_case> {};

TEST_P(StartBytes, FiveBytesAreNeededEvenForNothing) {
    const start_case& c = GetParam();
    const bytes window = pseudo_random(c.window_length, 3);
    const binding_run run = run_binding({}, window, c.declared_size);
    EXPECT_EQ(run.result, c.expected);
    EXPECT_EQ(run.output, bytes(c.declared_size, output_fill)) << "nothing may be written";
    // The cells are set before the first input byte is looked at.
    EXPECT_EQ(run.cells, std::vector<uint32_t>(run.cells.size(), 0x400));
    expect_guards_intact(run);
}

INSTANTIATE_TEST_SUITE_P(Table, StartBytes,
                         testing::Values(start_case{0, 0, decode_data_error},
                                         start_case{1, 0, decode_data_error},
                                         start_case{4, 0, decode_data_error},
                                         start_case{4, 10, decode_data_error},
                                         start_case{5, 0, decode_success},
                                         start_case{7, 0, decode_success},
                                         start_case{64, 0, decode_success}));

// ---------------------------------------------------------------------------
// Outcomes of whole streams.  The last column says whether liblzma's
// LZMA-alone decoder, a strict decoder, reaches the same outcome; where the
// contract is deliberately looser it does not.

enum class strict_decoder { agrees, refuses };

struct stream_case {
    const char* name;
    std::function<void(stream_properties&, bytes& window, uint32_t& declared_size,
                       std::optional<bytes>& expected_window)>
        build;
    decode_result expected;
    strict_decoder liblzma;
};

void PrintTo(const stream_case& c, std::ostream* os) { *os << c.name; }

// A stream, the bytes it stands for, and the number of input bytes the
// decoder takes for the data (needed) and with the end marker, if any
// (needed_all).
struct mixed_stream {
    bytes plain, data;
    uint32_t needed = 0, needed_all = 0;
};
mixed_stream finish(test_stream_encoder& encoder) {
    mixed_stream s;
    s.plain = encoder.plain();
    s.needed = s.needed_all = encoder.bytes_needed();
    s.data = encoder.finish();
    return s;
}
mixed_stream mixed(bool with_marker) {
    test_stream_encoder encoder;
    encode_mixed_symbols(encoder);
    if (!with_marker)
        return finish(encoder);
    const uint32_t needed = encoder.bytes_needed();
    encoder.end_marker();
    mixed_stream s = finish(encoder);
    s.needed = needed;
    return s;
}

// Literals until the last bit leaves the range below 2^24, so that the
// closing normalisation takes the stream's last byte.
mixed_stream closing_takes_last_byte() {
    for (size_t n = 1;; ++n) {
        test_stream_encoder encoder;
        encoder.literals(pseudo_random(n, 11));
        if (!encoder.closing_takes_a_byte())
            continue;
        mixed_stream s = finish(encoder);
        if (s.needed == s.data.size())
            return s;
    }
}

mixed_stream distance_from_start(uint32_t written, uint32_t distance) {
    test_stream_encoder encoder;
    encoder.literals(pseudo_random(written, written));
    encoder.match(distance, 20);
    return finish(encoder);
}

using build_fn = decltype(stream_case::build);

build_fn exact(std::function<mixed_stream()> make, std::function<void(bytes&)> edit = {}) {
    return [=](stream_properties&, bytes& window, uint32_t& size, std::optional<bytes>& expected) {
        mixed_stream s = make();
        window = s.data;
        if (edit)
            edit(window);
        size = uint32_t(s.plain.size());
        expected = s.plain;
    };
}

build_fn first_symbol(std::function<void(test_stream_encoder&)> encode) {
    return [=](stream_properties&, bytes& window, uint32_t& size, std::optional<bytes>& expected) {
        test_stream_encoder encoder;
        encode(encoder);
        encoder.literals(pseudo_random(30, 5));
        window = encoder.finish();
        size = 40;
        expected = bytes(size, output_fill);
    };
}

build_fn distance_case(uint32_t written, uint32_t distance) {
    return [=](stream_properties&, bytes& window, uint32_t& size, std::optional<bytes>& expected) {
        mixed_stream s = distance_from_start(written, distance);
        window = s.data;
        size = uint32_t(s.plain.size());
        expected = distance <= written ? s.plain : window_with(bytes(s.plain.begin(), s.plain.begin() + written), size);
    };
}

const stream_case stream_cases[] = {
    {"exact size, no end marker", exact([] { return mixed(false); }), decode_success,
     strict_decoder::agrees},
    {"declared size 0, whole stream behind", [](stream_properties&, bytes& w, uint32_t& size,
                                                std::optional<bytes>& expected) {
         w = mixed(false).data;
         size = 0;
         expected = bytes();
     },
     decode_success, strict_decoder::refuses},
    {"end marker after the data, exact size", exact([] { return mixed(true); }), decode_success,
     strict_decoder::agrees},
    {"end marker after the data, exact size, marker's bytes garbled",
     [](stream_properties&, bytes& w, uint32_t& size, std::optional<bytes>& expected) {
         mixed_stream s = mixed(true);
         w = s.data;
         std::fill(w.begin() + s.needed, w.end(), 0xFF);
         size = uint32_t(s.plain.size());
         expected = s.plain;
     },
     decode_success, strict_decoder::refuses},
    {"end marker after the data, exact size, marker's bytes missing",
     [](stream_properties&, bytes& w, uint32_t& size, std::optional<bytes>& expected) {
         mixed_stream s = mixed(true);
         w.assign(s.data.begin(), s.data.begin() + s.needed);
         size = uint32_t(s.plain.size());
         expected = s.plain;
     },
     decode_success, strict_decoder::refuses},
    {"end marker before a larger declared size",
     [](stream_properties&, bytes& w, uint32_t& size, std::optional<bytes>& expected) {
         mixed_stream s = mixed(true);
         w = s.data;
         size = uint32_t(s.plain.size()) + 300;
         expected = window_with(s.plain, size);
     },
     decode_success, strict_decoder::refuses},
    {"end marker, range decoder's code not 0 after it",
     [](stream_properties&, bytes& w, uint32_t& size, std::optional<bytes>& expected) {
         mixed_stream s = mixed(true);
         w = s.data;
         // Still inside the final interval, so every symbol decodes the
         // same, but the code ends at 1 instead of 0.
         ASSERT_NE(w.back(), 0xFF);
         w.back() += 1;
         size = uint32_t(s.plain.size()) + 1;
         expected = window_with(s.plain, size);
     },
     decode_success, strict_decoder::refuses},
    {"end marker as the first symbol",
     [](stream_properties&, bytes& w, uint32_t& size, std::optional<bytes>& expected) {
         test_stream_encoder encoder;
         encoder.end_marker();
         w = encoder.finish();
         size = 16;
         expected = bytes(size, output_fill);
     },
     decode_success, strict_decoder::refuses},
    {"match cut at the declared size",
     [](stream_properties&, bytes& w, uint32_t& size, std::optional<bytes>& expected) {
         mixed_stream s = mixed(false); // ends in a match of 18
         w = s.data;
         size = uint32_t(s.plain.size()) - 7;
         expected = bytes(s.plain.begin(), s.plain.begin() + size);
     },
     decode_success, strict_decoder::refuses},
    {"first range-coder byte 0x01", exact([] { return mixed(false); }, [](bytes& w) { w[0] = 0x01; }),
     decode_success, strict_decoder::refuses},
    {"first range-coder byte 0x80", exact([] { return mixed(false); }, [](bytes& w) { w[0] = 0x80; }),
     decode_success, strict_decoder::refuses},
    {"first range-coder byte 0xFF", exact([] { return mixed(false); }, [](bytes& w) { w[0] = 0xFF; }),
     decode_success, strict_decoder::refuses},
    {"one trailing 0x00", exact([] { return mixed(false); }, [](bytes& w) { w.push_back(0x00); }),
     decode_success, strict_decoder::agrees},
    {"one trailing 0xFF", exact([] { return mixed(false); }, [](bytes& w) { w.push_back(0xFF); }),
     decode_success, strict_decoder::agrees},
    {"4 KiB of trailing bytes",
     exact([] { return mixed(false); },
           [](bytes& w) {
               const bytes tail = pseudo_random(4096, 1);
               w.insert(w.end(), tail.begin(), tail.end());
           }),
     decode_success, strict_decoder::agrees},
    {"closing normalisation finds the window exhausted",
     [](stream_properties&, bytes& w, uint32_t& size, std::optional<bytes>& expected) {
         mixed_stream s = closing_takes_last_byte();
         w.assign(s.data.begin(), s.data.begin() + s.needed - 1);
         size = uint32_t(s.plain.size());
         expected = s.plain; // every byte is written before the close fails
     },
     decode_data_error, strict_decoder::agrees},
    {"closing normalisation's byte is 0x00",
     exact(closing_takes_last_byte, [](bytes& w) { w.back() = 0x00; }), decode_success,
     strict_decoder::agrees},
    {"closing normalisation's byte is 0x77",
     exact(closing_takes_last_byte, [](bytes& w) { w.back() = 0x77; }), decode_success,
     strict_decoder::refuses},
    {"closing normalisation's byte is 0xFF",
     exact(closing_takes_last_byte, [](bytes& w) { w.back() = 0xFF; }), decode_success,
     strict_decoder::refuses},
    {"first symbol a match", first_symbol([](test_stream_encoder& e) { e.match(1, 2); }),
     decode_data_error, strict_decoder::agrees},
    {"first symbol a short repeat", first_symbol([](test_stream_encoder& e) { e.short_repeat(); }),
     decode_data_error, strict_decoder::agrees},
    {"first symbol a repeat of distance 0", first_symbol([](test_stream_encoder& e) { e.repeat(0, 5); }),
     decode_data_error, strict_decoder::agrees},
    {"first symbol a repeat of distance 3", first_symbol([](test_stream_encoder& e) { e.repeat(3, 5); }),
     decode_data_error, strict_decoder::agrees},
    {"distance 1 after 1 byte", distance_case(1, 1), decode_success, strict_decoder::agrees},
    {"distance 2 after 1 byte", distance_case(1, 2), decode_data_error, strict_decoder::agrees},
    {"distance 5000 after 5000 bytes", distance_case(5000, 5000), decode_success,
     strict_decoder::agrees},
    {"distance 5001 after 5000 bytes", distance_case(5000, 5001), decode_data_error,
     strict_decoder::agrees},
    {"distance 70000 after 70000 bytes", distance_case(70000, 70000), decode_success,
     strict_decoder::agrees},
    {"distance 70001 after 70000 bytes", distance_case(70000, 70001), decode_data_error,
     strict_decoder::agrees},
};

class Streams : public testing::TestWithParam<stream_case> {};

TEST_P(Streams, OutcomeOutputAndGuards) {
    const stream_case& c = GetParam();
    stream_properties properties;
    bytes window;
    uint32_t declared_size = 0;
    std::optional<bytes> expected_window;
    c.build(properties, window, declared_size, expected_window);

    const binding_run run = run_binding(properties, window, declared_size);
    EXPECT_EQ(run.result, c.expected);
    if (expected_window) {
        EXPECT_EQ(run.output, *expected_window);
    }
    expect_guards_intact(run);

    // A dictionary as large as the output, so liblzma's own limit on
    // distances is not what it judges.
    const reference_run strict =
        run_liblzma(with_header(properties.byte(), std::max<uint32_t>(declared_size, 4096), declared_size, window));
    const bool binding_succeeded = run.result == decode_success;
    if (c.liblzma == strict_decoder::agrees) {
        EXPECT_EQ(strict.success, binding_succeeded);
        if (strict.success) {
            EXPECT_EQ(strict.output, run.output);
        }
    } else {
        EXPECT_FALSE(strict.success) << "liblzma now accepts this; the row's note is stale";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Streams, testing::ValuesIn(stream_cases),
                         [](const testing::TestParamInfo<stream_case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return name;
                         });

// ---------------------------------------------------------------------------
// A window cut anywhere before the last byte the decoder needs is a data
// error; cut exactly there it is enough.

struct cut_case {
    bool with_marker;
    uint32_t extra_declared; // declared beyond the data (reaching the marker)
};

class Cuts : public testing::TestWithParam<cut_case> {};

TEST_P(Cuts, EveryShorterWindowIsADataError) {
    const cut_case& c = GetParam();
    const mixed_stream s = mixed(c.with_marker);
    const uint32_t size = uint32_t(s.plain.size()) + c.extra_declared;
    const uint32_t needed = c.extra_declared ? s.needed_all : s.needed;
    ASSERT_LE(needed, s.data.size());
    for (uint32_t length = 0; length < needed; ++length) {
        const binding_run run = run_binding({}, bytes(s.data.begin(), s.data.begin() + length), size);
        ASSERT_EQ(run.result, decode_data_error) << "window of " << length << " of " << needed << " bytes";
        ASSERT_TRUE(run.output_guards_intact && run.workspace_guards_intact) << "window of " << length;
    }
    const binding_run run = run_binding({}, bytes(s.data.begin(), s.data.begin() + needed), size);
    EXPECT_EQ(run.result, decode_success);
    EXPECT_EQ(run.output, window_with(s.plain, size));
}

INSTANTIATE_TEST_SUITE_P(Table, Cuts,
                         testing::Values(cut_case{false, 0}, cut_case{true, 100}),
                         [](const testing::TestParamInfo<cut_case>& info) {
                             return info.param.with_marker ? std::string("MarkerBeforeSize")
                                                           : std::string("ExactSize");
                         });

// ---------------------------------------------------------------------------
// The workspace: exactly 1846 + (768 << (lc + lp)) cells, no word beyond.

struct cells_case {
    stream_properties properties;
    size_t cells;
};

class Workspace : public testing::TestWithParam<cells_case> {};

TEST_P(Workspace, EveryCellSetAndNoneBeyond) {
    const cells_case& c = GetParam();
    const binding_run empty = run_binding(c.properties, bytes(5, 0), 0);
    ASSERT_EQ(empty.result, decode_success);
    ASSERT_EQ(empty.cells.size(), c.cells);
    EXPECT_EQ(empty.cells, std::vector<uint32_t>(c.cells, 0x400));
    expect_guards_intact(empty);

    // Enough literals after every byte value and at every position state
    // to reach the last literal coder, then matches.
    test_stream_encoder encoder(c.properties);
    encoder.literals(pseudo_random(40000, 17));
    for (uint32_t i = 0; i < 256; ++i)
        encoder.literals({uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0xFF, uint8_t(i)});
    encoder.match(30000, 200);
    encoder.repeat(0, 3);
    const bytes plain = encoder.plain();
    const binding_run run = run_binding(c.properties, encoder.finish(), uint32_t(plain.size()));
    EXPECT_EQ(run.result, decode_success);
    EXPECT_EQ(run.output, plain);
    expect_guards_intact(run);
}

INSTANTIATE_TEST_SUITE_P(Table, Workspace,
                         testing::Values(cells_case{{0, 0, 0}, 2614}, cells_case{{1, 2, 2}, 7990},
                                         cells_case{{8, 4, 4}, 3147574}),
                         [](const testing::TestParamInfo<cells_case>& info) {
                             return "lc" + std::to_string(info.param.properties.lc) + "lp" +
                                    std::to_string(info.param.properties.lp);
                         });

} // namespace
} // namespace lzma_test
