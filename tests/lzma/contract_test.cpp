// The decoding call's contract, on streams made symbol by symbol with the
// test encoder.  Every run has its input window in a block of exactly its
// length (the sanitizer reports any read outside it) and guards around the
// output window and the workspace, and every run is held against the SDK's
// decoder as a reference (see sdk_reference.h for what is compared).
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/lzma/decode_harness.h"
#include "tests/lzma/sdk_reference.h"

namespace lzma_test {
namespace {

using bytes = std::vector<uint8_t>;

// Literals, matches near and far, all four repeats and a short repeat.
void encode_mixed_symbols(test_stream_encoder& encoder) {
    // Symbols and positions here carry the arithmetic of later rows. The 600 literals let the
    // match at distance 100 reach back into written data, and the later match at distance 650
    // starts when 662 bytes are out. The whole sequence makes 1007 bytes.
    encoder.literals(pseudo_random(600, 7));
    encoder.match(100, 50);
    encoder.repeat(0, 10);
    encoder.short_repeat();
    encoder.literal('x');
    // 273 is the longest match LZMA can code and the 2 on the next line the shortest, so both ends
    // of the length coder are used.
    encoder.match(650, 273);
    encoder.match(3, 2);
    // The four distances held here are 3, 650, 100 and the initial 1, newest first, so repeat 1
    // copies from 650 back and moves that distance to the front. The next two repeats then take
    // 100 and 1, the last being the distance a decoder starts with and no match has set.
    encoder.repeat(1, 5);
    encoder.repeat(2, 3);
    encoder.repeat(3, 4);
    encoder.literals(pseudo_random(40, 9));
    // Ends the data in a match of 18 bytes, at output positions 989 to 1006. The row that cuts a
    // match at the declared size relies on this length being more than 7.
    encoder.match(1, 18);
}

// Builds the whole output window to expect when decoding stops early: the written bytes, then
// output_fill up to declared_size. With 1007 bytes written and 1307 declared, the last 300 must
// still hold the fill, so a stray store there fails the comparison. declared_size must not be
// below the written length, or resize would cut the data.
bytes window_with(const bytes& written, uint32_t declared_size) {
    bytes window(written);
    window.resize(declared_size, output_fill);
    return window;
}

// Uses EXPECT, not ASSERT, so both guards are reported and the caller goes on to its comparison
// with the reference.
void expect_guards_intact(const binding_run& run) {
    EXPECT_TRUE(run.output_guards_intact) << "a byte outside the output window changed";
    EXPECT_TRUE(run.workspace_guards_intact) << "a word outside the workspace changed";
}

void expect_sdk_agrees(const stream_properties& properties, const bytes& window, uint32_t declared_size,
                       const binding_run& run) {
    // disagreement returns text that is empty when the two runs match, so a failure prints what
    // differs.
    EXPECT_EQ(disagreement(run, run_sdk(properties, window, declared_size)), "");
}

// ---------------------------------------------------------------------------
// Start bytes: the window must hold the five bytes that start the range
// decoder, whatever the declared size; with five or more and nothing to
// write, those five are all the decoder may read.

struct start_case {
    uint32_t window_length;
    uint32_t declared_size;
    decode_result expected;
};

// GoogleTest finds this by argument-dependent lookup and prints its text for a failing parameter,
// so it has to stay in the namespace of the type.
void PrintTo(const start_case& c, std::ostream* os) {
    *os << c.window_length << "-byte window, size " << c.declared_size;
}

// Makes 19 cases. The 15 short windows, of 0 to 4 bytes, fail even with size 0, which shows that
// the start bytes are demanded before the size is considered.
std::vector<start_case> start_cases() {
    std::vector<start_case> cases;
    for (uint32_t length = 0; length < 5; ++length)
        for (uint32_t size : {0u, 1u, 40u})
            cases.push_back({length, size, decode_data_error});
    // Size 0 is the only one that can succeed here, because the windows are noise and not encoded
    // streams. The longer ones, up to 64 bytes, show that surplus input does not change the
    // outcome.
    for (uint32_t length : {5u, 6u, 7u, 64u})
        cases.push_back({length, 0, decode_success});
    return cases;
}

class StartBytes : public testing::TestWithParam<start_case> {};

TEST_P(StartBytes, FiveBytesAreNeededEvenForNothing) {
    const start_case& c = GetParam();
    // Noise will do as input: no symbol is decoded in any of these cases, and the first byte is
    // not required to be 0.
    const bytes window = pseudo_random(c.window_length, 3);
    const stream_properties properties;
    const binding_run run = run_binding(properties, window, c.declared_size, true, 5);
    EXPECT_EQ(run.result, c.expected);
    EXPECT_EQ(run.output, bytes(c.declared_size, output_fill)) << "nothing may be written";
    // The cells are set before the first input byte is looked at.
    EXPECT_EQ(run.cells, std::vector<uint32_t>(run.cells.size(), 0x400));
    expect_guards_intact(run);
    expect_sdk_agrees(properties, window, c.declared_size, run);
}

INSTANTIATE_TEST_SUITE_P(Table, StartBytes, testing::ValuesIn(start_cases()),
                         [](const testing::TestParamInfo<start_case>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique in the suite. Length and size together identify a case,
                             // as in window5_size0.
                             return "window" + std::to_string(info.param.window_length) + "_size" +
                                    std::to_string(info.param.declared_size);
                         });

// ---------------------------------------------------------------------------
// Outcomes of whole streams.  The last column says whether liblzma's
// LZMA-alone decoder, a strict decoder, reaches the same outcome; where the
// contract is deliberately looser it does not.

enum class strict_decoder { agrees, refuses };

struct stream_case {
    const char* name;
    // Fills in the input of one run and the output window to expect. It is called with default
    // properties, an empty window, size 0 and no expected window, so a builder sets only what it
    // needs; when expected_window stays empty the test skips the output comparison.
    std::function<void(stream_properties&, bytes& window, uint32_t& declared_size,
                       std::optional<bytes>& expected_window)>
        build;
    decode_result expected;
    strict_decoder liblzma;
};

void PrintTo(const stream_case& c, std::ostream* os) { *os << c.name; }

// Encodes the mixed symbols, with an end marker on request. With a marker, needed still counts
// only the bytes a decoder needs when the declared size equals the data and it stops before the
// marker; needed_all covers the marker as well.
encoded_stream mixed(bool with_marker) {
    test_stream_encoder encoder;
    encode_mixed_symbols(encoder);
    if (!with_marker)
        return finish_stream(encoder);
    // Has to be taken before the marker is encoded, since afterwards the encoder's count would
    // include the marker's bytes.
    const uint32_t needed = encoder.bytes_needed();
    encoder.end_marker();
    encoded_stream s = finish_stream(encoder);
    s.needed = needed;
    return s;
}

// Writes literals and then one match of 20 bytes. A distance equal to written points at the very
// first output byte; one more points before the start, which the encoder still encodes so that the
// decoder can be seen to refuse it.
encoded_stream distance_from_start(uint32_t written, uint32_t distance) {
    test_stream_encoder encoder;
    encoder.literals(pseudo_random(written, written));
    encoder.match(distance, 20);
    return finish_stream(encoder);
}

using build_fn = decltype(stream_case::build);

// Row builder for streams declared at their true size. The edit changes only the input window
// while the expected output stays the encoder's plain data, so it suits edits the decoder must
// tolerate, such as another first range-coder byte.
build_fn exact(std::function<encoded_stream()> make, std::function<void(bytes&)> edit = {}) {
    // Captures by copy, because make and edit are parameters that end with the call while the
    // returned function lives on in the table.
    return [=](stream_properties&, bytes& window, uint32_t& size, std::optional<bytes>& expected) {
        encoded_stream s = make();
        window = s.data;
        if (edit)
            edit(window);
        size = uint32_t(s.plain.size());
        expected = s.plain;
    };
}

// Row builder for streams whose first symbol refers back to output that does not exist yet. The
// decoder has to stop there with nothing written, so the expected window is all fill.
build_fn first_symbol(std::function<void(test_stream_encoder&)> encode) {
    return [=](stream_properties&, bytes& window, uint32_t& size, std::optional<bytes>& expected) {
        test_stream_encoder encoder;
        encode(encoder);
        // These literals keep plenty of input behind the first symbol, so a data error comes from
        // that symbol and not from an exhausted window.
        encoder.literals(pseudo_random(30, 5));
        window = encoder.finish();
        size = 40;
        expected = bytes(size, output_fill);
    };
}

build_fn distance_case(uint32_t written, uint32_t distance) {
    return [=](stream_properties&, bytes& window, uint32_t& size, std::optional<bytes>& expected) {
        encoded_stream s = distance_from_start(written, distance);
        window = s.data;
        size = uint32_t(s.plain.size());
        // A valid distance yields the whole data. An invalid one leaves the literals written
        // before it and the fill behind them: distance 2 after 1 byte declares 21 bytes and
        // expects 1 byte of data and 20 of fill.
        expected = distance <= written ? s.plain : window_with(bytes(s.plain.begin(), s.plain.begin() + written), size);
    };
}

const stream_case stream_cases[] = {
    {"exact size, no end marker", exact([] { return mixed(false); }), decode_success,
     strict_decoder::agrees},
    {"declared size 0, whole stream behind", [](stream_properties&, bytes& w, uint32_t& size,
                                                std::optional<bytes>& expected) {
         // The window holds a complete stream, yet size 0 must win: the decoder succeeds without
         // writing any of the 1007 bytes the stream would give.
         w = mixed(false).data;
         size = 0;
         expected = bytes();
     },
     decode_success, strict_decoder::refuses},
    {"end marker after the data, exact size", exact([] { return mixed(true); }), decode_success,
     strict_decoder::agrees},
    {"end marker after the data, exact size, marker's bytes garbled",
     [](stream_properties&, bytes& w, uint32_t& size, std::optional<bytes>& expected) {
         encoded_stream s = mixed(true);
         w = s.data;
         // Overwrites everything from the first byte not needed for the data. Success then shows
         // that the decoder stops at the declared size without looking for a marker.
         std::fill(w.begin() + s.needed, w.end(), 0xFF);
         size = uint32_t(s.plain.size());
         expected = s.plain;
     },
     decode_success, strict_decoder::refuses},
    {"end marker after the data, exact size, marker's bytes missing",
     [](stream_properties&, bytes& w, uint32_t& size, std::optional<bytes>& expected) {
         encoded_stream s = mixed(true);
         // Ends the window at the last byte the data needs, so even one read towards the marker
         // would run out of input and turn the success into a data error.
         w.assign(s.data.begin(), s.data.begin() + s.needed);
         size = uint32_t(s.plain.size());
         expected = s.plain;
     },
     decode_success, strict_decoder::refuses},
    {"end marker before a larger declared size",
     [](stream_properties&, bytes& w, uint32_t& size, std::optional<bytes>& expected) {
         encoded_stream s = mixed(true);
         w = s.data;
         // Room left beyond the data makes the decoder go on to the marker, which ends the stream
         // successfully with 1007 of 1307 bytes written.
         size = uint32_t(s.plain.size()) + 300;
         expected = window_with(s.plain, size);
     },
     decode_success, strict_decoder::refuses},
    {"end marker, range decoder's code not 0 after it",
     [](stream_properties&, bytes& w, uint32_t& size, std::optional<bytes>& expected) {
         encoded_stream s = mixed(true);
         w = s.data;
         // Still inside the final interval, so every symbol decodes the
         // same, but the code ends at 1 instead of 0.
         ASSERT_NE(w.back(), 0xFF);
         w.back() += 1;
         // One byte more than the data is enough to make the decoder read the marker. At the exact
         // size it would stop before it, and the altered code would not be tested.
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
         encoded_stream s = mixed(false); // ends in a match of 18
         w = s.data;
         // Leaves 1000 of 1007 bytes, so the last match may write 11 of its 18. The cut has to end
         // the stream as a success and not as an overrun.
         size = uint32_t(s.plain.size()) - 7;
         expected = bytes(s.plain.begin(), s.plain.begin() + size);
     },
     decode_success, strict_decoder::refuses},
    {"repeat cut at the declared size",
     [](stream_properties&, bytes& w, uint32_t& size, std::optional<bytes>& expected) {
         test_stream_encoder encoder;
         encode_mixed_symbols(encoder);
         encoder.repeat(2, 200);
         encoded_stream s = finish_stream(encoder);
         w = s.data;
         // The repeat brings the data to 1207 bytes and the declared size is 1008, so a single
         // byte of its 200 is written: the tightest cut that still starts the copy.
         size = uint32_t(s.plain.size()) - 199;
         expected = bytes(s.plain.begin(), s.plain.begin() + size);
     },
     decode_success, strict_decoder::refuses},
    {"first range-coder byte 0x01", exact([] { return mixed(false); }, [](bytes& w) { w[0] = 0x01; }),
     decode_success, strict_decoder::refuses},
    {"first range-coder byte 0x80", exact([] { return mixed(false); }, [](bytes& w) { w[0] = 0x80; }),
     decode_success, strict_decoder::refuses},
    {"first range-coder byte 0xFF", exact([] { return mixed(false); }, [](bytes& w) { w[0] = 0xFF; }),
     decode_success, strict_decoder::refuses},
    {"first symbol a match", first_symbol([](test_stream_encoder& e) { e.match(1, 2); }),
     decode_data_error, strict_decoder::agrees},
    {"first symbol a short repeat", first_symbol([](test_stream_encoder& e) { e.short_repeat(); }),
     decode_data_error, strict_decoder::agrees},
    {"first symbol a repeat of distance 0", first_symbol([](test_stream_encoder& e) { e.repeat(0, 5); }),
     decode_data_error, strict_decoder::agrees},
    {"first symbol a repeat of distance 1", first_symbol([](test_stream_encoder& e) { e.repeat(1, 2); }),
     decode_data_error, strict_decoder::agrees},
    {"first symbol a repeat of distance 2", first_symbol([](test_stream_encoder& e) { e.repeat(2, 9); }),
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

// Runs one row through the binding, then holds the same window against the SDK and against
// liblzma. The SDK has to agree on all rows; liblzma only where the row says so.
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
    expect_sdk_agrees(properties, window, declared_size, run);

    // A dictionary as large as the output, so liblzma's own limit on
    // distances is not what it judges.
    const reference_run strict =
        run_liblzma(with_header(properties.byte(), std::max<uint32_t>(declared_size, 4096), declared_size, window));
    const bool binding_succeeded = run.result == decode_success;
    // For an agreeing row the two must match in success and in failure, and the outputs are
    // compared only after a success. For the other rows liblzma has to fail, so a note that no
    // longer holds is noticed.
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
                             // The cast matters because isalnum is undefined for negative char
                             // values. Other characters become underscores, so the row names must
                             // still differ after that: "exact size, no end marker" gives
                             // exact_size__no_end_marker.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return name;
                         });

// ---------------------------------------------------------------------------
// The closing normalisation after the last symbol, whatever that symbol:
// with the window exhausted where it needs its byte the outcome is a data
// error although every byte has been written; one more byte of any value
// makes it a success.  liblzma, which also wants the range decoder's code
// to be 0 at the end, is asked only about the byte the encoder wrote.

struct closing_case {
    // Names the test and is also compared in closing_cases, where "end_marker" selects the extra
    // room; renaming that row means changing both places.
    const char* last_symbol;
    // Encodes the ending on top of the stream made by closing_takes_a_byte_after. It does nothing
    // in the literal row, and the repeat rows first encode a match to set the distance they
    // repeat.
    std::function<void(test_stream_encoder&)> last;
    uint32_t room; // declared beyond the data: an end marker ends it early
    std::optional<uint8_t> closing_byte; // none: the window ends before it
};

void PrintTo(const closing_case& c, std::ostream* os) { *os << c.last_symbol; }

std::vector<closing_case> closing_cases() {
    const std::pair<const char*, std::function<void(test_stream_encoder&)>> endings[] = {
        {"literal", [](test_stream_encoder&) {}},
        {"match", [](test_stream_encoder& e) { e.match(1, 7); }},
        {"repeat", [](test_stream_encoder& e) {
             e.match(1, 3);
             e.repeat(0, 4);
         }},
        {"short_repeat", [](test_stream_encoder& e) {
             e.match(1, 2);
             e.short_repeat();
         }},
        {"end_marker", [](test_stream_encoder& e) { e.end_marker(); }},
    };
    std::vector<closing_case> cases;
    for (const auto& [name, last] : endings) {
        // The marker is only read while output is still due, so its row declares 50 bytes more
        // than the data. The others end by reaching the declared size and need no room.
        const uint32_t room = std::string(name) == "end_marker" ? 50 : 0;
        // Each of the five endings gets this case without the closing byte and five cases with
        // one, 30 in all.
        cases.push_back({name, last, room, std::nullopt});
        for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF})
            cases.push_back({name, last, room, value});
    }
    return cases;
}

class ClosingNormalisation : public testing::TestWithParam<closing_case> {};

TEST_P(ClosingNormalisation, NeedsOneMoreByteOfAnyValue) {
    const closing_case& c = GetParam();
    const encoded_stream s = closing_takes_a_byte_after(c.last);
    ASSERT_LE(s.needed, s.data.size());
    // Keeps all needed bytes but the last, which is the one the closing normalisation takes. The
    // case then appends its own value or leaves the window exhausted at that point.
    bytes window(s.data.begin(), s.data.begin() + s.needed - 1);
    if (c.closing_byte)
        window.push_back(*c.closing_byte);
    const uint32_t size = uint32_t(s.plain.size()) + c.room;
    const stream_properties properties;

    const binding_run run = run_binding(properties, window, size);
    EXPECT_EQ(run.result, c.closing_byte ? decode_success : decode_data_error);
    // Checked for the failing cases too: the missing byte is only noticed after the last symbol,
    // so a data error here comes with complete output.
    EXPECT_EQ(run.output, window_with(s.plain, size)) << "every byte is written before the close";
    expect_guards_intact(run);
    expect_sdk_agrees(properties, window, size, run);

    // With any other closing value the range decoder's code may differ from 0 at the end, which
    // liblzma judges and the binding does not.
    if (!c.closing_byte || *c.closing_byte == s.data[s.needed - 1]) {
        const reference_run strict = run_liblzma(with_header(properties.byte(), 4096, size, window));
        // No outcome is demanded of liblzma in the marker row, where the declared size is larger
        // than the data. If it does succeed there, its output still has to match.
        if (c.room == 0) {
            EXPECT_EQ(strict.success, bool(c.closing_byte));
        }
        if (strict.success) {
            EXPECT_EQ(strict.output, run.output);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ClosingNormalisation, testing::ValuesIn(closing_cases()),
                         [](const testing::TestParamInfo<closing_case>& info) {
                             const closing_case& c = info.param;
                             char byte[8];
                             // value_or keeps the formatting defined when there is no closing
                             // byte; the text is then not used. Names come out as match_then_0x7F
                             // or match_window_exhausted.
                             std::snprintf(byte, sizeof byte, "%02X", c.closing_byte.value_or(0));
                             return std::string(c.last_symbol) +
                                    (c.closing_byte ? std::string("_then_0x") + byte : "_window_exhausted");
                         });

// ---------------------------------------------------------------------------
// Bytes behind the last one the decoder needs, of any number and value,
// are ignored, however the stream ends.

enum class stream_end { exact_size, marker_before_size, closing_byte };

struct trailing_case {
    stream_end end;
    uint32_t count;
    // The type is int and not uint8_t so that -1 stays distinct from the byte value 0xFF, which is
    // also a case.
    int value; // -1: pseudo-random bytes
};

void PrintTo(const trailing_case& c, std::ostream* os) { *os << c.count << " trailing bytes"; }

// Combines three endings with five tails, 15 cases. One and two bytes lie directly behind the end,
// where a read too many would land, while 4096 bytes make a tail longer than the encoded data's
// own flush.
std::vector<trailing_case> trailing_cases() {
    std::vector<trailing_case> cases;
    for (stream_end end : {stream_end::exact_size, stream_end::marker_before_size, stream_end::closing_byte})
        for (const auto& [count, value] : {std::pair{1u, 0x00}, {1u, 0xFF}, {2u, 0x00}, {13u, -1}, {4096u, -1}})
            cases.push_back({end, count, value});
    return cases;
}

class TrailingBytes : public testing::TestWithParam<trailing_case> {};

TEST_P(TrailingBytes, AreIgnored) {
    const trailing_case& c = GetParam();
    const encoded_stream s = c.end == stream_end::exact_size           ? mixed(false)
                           : c.end == stream_end::marker_before_size ? mixed(true)
                                                                     : closing_takes_a_byte_after([](auto&) {});
    // The 300 extra bytes make the decoder end at the marker; without them this case would stop at
    // the size like the first one.
    const uint32_t size = uint32_t(s.plain.size()) + (c.end == stream_end::marker_before_size ? 300 : 0);
    // Drops whatever the encoder flushed beyond the last needed byte, so the tail begins exactly
    // where the decoder must stop reading.
    bytes window(s.data.begin(), s.data.begin() + s.needed_all);
    const bytes tail = c.value < 0 ? pseudo_random(c.count, c.count) : bytes(c.count, uint8_t(c.value));
    window.insert(window.end(), tail.begin(), tail.end());

    const binding_run run = run_binding({}, window, size);
    EXPECT_EQ(run.result, decode_success);
    EXPECT_EQ(run.output, window_with(s.plain, size));
    expect_guards_intact(run);
    expect_sdk_agrees({}, window, size, run);
    // The marker case is left out because liblzma refuses an end marker before a larger declared
    // size, with or without trailing bytes.
    if (c.end != stream_end::marker_before_size) {
        // liblzma stops at the declared size and leaves the rest unread.
        const reference_run strict = run_liblzma(with_header(stream_properties().byte(), 4096, size, window));
        EXPECT_TRUE(strict.success);
        EXPECT_EQ(strict.output, run.output);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TrailingBytes, testing::ValuesIn(trailing_cases()),
                         [](const testing::TestParamInfo<trailing_case>& info) {
                             const trailing_case& c = info.param;
                             const char* end = c.end == stream_end::exact_size           ? "exact_size"
                                               : c.end == stream_end::marker_before_size ? "marker_before_size"
                                                                                         : "closing_byte";
                             // A minus sign is not allowed in a test name, so -1 appears as noise.
                             return std::string(end) + "_" + std::to_string(c.count) + "_bytes_of_" +
                                    (c.value < 0 ? std::string("noise") : std::to_string(c.value));
                         });

// ---------------------------------------------------------------------------
// A window cut anywhere before the last byte the decoder needs is a data
// error; cut exactly there it is enough.

struct cut_case {
    bool with_marker;
    uint32_t extra_declared; // declared beyond the data (reaching the marker)
};

class Cuts : public testing::TestWithParam<cut_case> {};

// Tries all lengths from 0 to one below the needed count and then the needed count itself.
// Together they show that needed is exact: one byte less fails and no further byte is asked for.
TEST_P(Cuts, EveryShorterWindowIsADataError) {
    const cut_case& c = GetParam();
    const encoded_stream s = mixed(c.with_marker);
    const uint32_t size = uint32_t(s.plain.size()) + c.extra_declared;
    // With extra size declared the decoder must read the marker too, so the limit moves from the
    // data's last byte to the marker's.
    const uint32_t needed = c.extra_declared ? s.needed_all : s.needed;
    ASSERT_LE(needed, s.data.size());
    for (uint32_t length = 0; length < needed; ++length) {
        const bytes window(s.data.begin(), s.data.begin() + length);
        const binding_run run = run_binding({}, window, size);
        // ASSERT ends the test at the first wrong length, which the message names; otherwise one
        // broken rule could fail again at a great many lengths.
        ASSERT_EQ(run.result, decode_data_error) << "window of " << length << " of " << needed << " bytes";
        ASSERT_TRUE(run.output_guards_intact && run.workspace_guards_intact) << "window of " << length;
        ASSERT_EQ(disagreement(run, run_sdk({}, window, size)), "") << "window of " << length;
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
    // Written out in the table and not computed, so it checks the formula independently: lc 1 and
    // lp 2 give 1846 + (768 << 3) = 7990.
    size_t cells;
};

class Workspace : public testing::TestWithParam<cells_case> {};

TEST_P(Workspace, EveryCellSetAndNoneBeyond) {
    const cells_case& c = GetParam();
    // Five start bytes and size 0 run the set-up without decoding a symbol, so no cell has been
    // updated and each can be compared with 0x400.
    const binding_run empty = run_binding(c.properties, bytes(5, 0), 0);
    ASSERT_EQ(empty.result, decode_success);
    // Checked before the contents, so that a wrong count is reported on its own and the comparison
    // below covers exactly c.cells words.
    ASSERT_EQ(empty.cells.size(), c.cells);
    EXPECT_EQ(empty.cells, std::vector<uint32_t>(c.cells, 0x400));
    expect_guards_intact(empty);

    // Enough literals after every byte value and at every position state
    // to reach the last literal coder, then matches.
    test_stream_encoder encoder(c.properties);
    encoder.literals(pseudo_random(40000, 17));
    // Groups of five shift against the 16 position states, so the literal after 0xFF meets all of
    // them. For i = 15 it lies at position 40079, whose low four bits are 15; with lc 8 and lp 4
    // that selects coder 15 * 256 + 255 = 4095, the last of 4096.
    for (uint32_t i = 0; i < 256; ++i)
        encoder.literals({uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0xFF, uint8_t(i)});
    // Distance 30000 lies within the 41280 bytes written so far, and the match is followed by a
    // repeat, so cells outside the literal coders are updated too.
    encoder.match(30000, 200);
    encoder.repeat(0, 3);
    const bytes plain = encoder.plain();
    const bytes window = encoder.finish();
    const binding_run run = run_binding(c.properties, window, uint32_t(plain.size()));
    EXPECT_EQ(run.result, decode_success);
    EXPECT_EQ(run.output, plain);
    // Counts for more here than after the empty run: cells up to the last literal coder have now
    // been read and updated, so an index too high would show in the workspace guards.
    expect_guards_intact(run);
    expect_sdk_agrees(c.properties, window, uint32_t(plain.size()), run);
}

// The three rows are the smallest workspace, a middle one and the largest the properties byte can
// describe, with lc 8, lp 4 and pb 4.
INSTANTIATE_TEST_SUITE_P(Table, Workspace,
                         testing::Values(cells_case{{0, 0, 0}, 2614}, cells_case{{1, 2, 2}, 7990},
                                         cells_case{{8, 4, 4}, 3147574}),
                         [](const testing::TestParamInfo<cells_case>& info) {
                             return "lc" + std::to_string(info.param.properties.lc) + "lp" +
                                    std::to_string(info.param.properties.lp);
                         });

} // namespace
} // namespace lzma_test
