/*
 * Turns a seed and a boot index into one edited stream. plan_case seeds a random source from the
 * two, picks a kernel, copies its stream into a case_builder and applies one to three edits picked
 * by weight, and the builder records each edit in words. The choices and the edits draw from the
 * same source one after another, so an added, dropped or reordered draw changes what a given seed
 * and index produce.
 */
#include "fuzz/mutation.h"

#include <algorithm>
#include <cstdio>

#include "boot/layout.h"
#include "host/little_endian.h"
#include "host/random.h"
#include "loader/stream_header.h"

namespace brimlet::fuzz {

namespace {

using bytes = std::vector<uint8_t>;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string byte_hex(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// Fill bytes for runs and tails: the two constant extremes, or noise.
struct filler {
    int value; // 0x00..0xFF, or -1 for random bytes
    std::string name() const { return value < 0 ? "random" : byte_hex(static_cast<uint8_t>(value)); }
    uint8_t next(host::random_source& random) const {
        return value < 0 ? random.byte() : static_cast<uint8_t>(value);
    }
};

filler pick_filler(host::random_source& random) {
    switch (random.below(3)) {
    case 0: return {0x00};
    case 1: return {0xFF};
    default: return {-1};
    }
}

// Each edit changes the stream and notes what it did. They share one signature so that the edits
// table can hold them, and one that finds no room falls back to flip_bits, so an edit is made
// either way. The stream must not be empty, and the random source must outlive the builder.
class case_builder {
public:
    case_builder(host::random_source& random, bytes stream, uint32_t longest_length, uint32_t longest_extension)
        : random_(random), stream_(std::move(stream)), longest_length_(longest_length),
          longest_extension_(longest_extension) {}

    void flip_bits() {
        const uint32_t flips = random_.between(1, 3);
        for (uint32_t i = 0; i < flips; ++i) {
            // Positions may repeat: the same bit drawn twice is restored, though both flips are
            // noted.
            const uint32_t at = random_.below(length());
            const uint32_t bit = random_.below(8);
            stream_[at] ^= static_cast<uint8_t>(1u << bit);
            note("flip bit " + std::to_string(bit) + " of byte " + std::to_string(at));
        }
    }

    void byte_run() {
        const uint32_t at = random_.below(length());
        // The run stops at the stream's end: from byte 95 of 100 it covers at most 5 bytes, not
        // 32.
        const uint32_t count = random_.between(1, std::min<uint32_t>(32, length() - at));
        const filler fill = pick_filler(random_);
        for (uint32_t i = 0; i < count; ++i)
            stream_[at + i] = fill.next(random_);
        note("bytes " + std::to_string(at) + ".." + std::to_string(at + count - 1) + " = " + fill.name());
    }

    // The data after some point gone, the window as linked: what a stream
    // cut short looks like when whatever follows it is read instead.
    void replace_tail() {
        if (length() <= stream_header_size)
            return flip_bits();
        // The header stays whole; the check above leaves at least one byte behind it to replace.
        const uint32_t from = random_.between(stream_header_size, length() - 1);
        const filler fill = pick_filler(random_);
        for (uint32_t i = from; i < length(); ++i)
            stream_[i] = fill.next(random_);
        note("tail from byte " + std::to_string(from) + " = " + fill.name());
    }

    // Most cuts fall near the end, where the closing bytes are.
    void cut() {
        if (length() <= stream_header_size)
            return flip_bits();
        const uint32_t room = length() - stream_header_size;
        // Half the cuts drop at most 16 bytes, the rest up to everything behind the header. With 5
        // bytes there, both drop 1 to 5.
        const uint32_t drop = random_.one_in(2) ? random_.between(1, std::min<uint32_t>(16, room))
                                                : random_.between(1, room);
        const uint32_t before = length();
        stream_.resize(before - drop);
        note("cut to " + std::to_string(length()) + " of " + std::to_string(before) + " bytes (relinked)");
    }

    void extend() {
        if (length() >= longest_length_ || longest_extension_ == 0)
            return flip_bits();
        // Two limits: longest_extension_ for this edit, longest_length_ for the stream after all
        // edits. With 256 and 1256, a stream already grown from 1000 to 1200 bytes gains at most
        // 56.
        const uint32_t added =
            random_.between(1, std::min(longest_extension_, longest_length_ - length()));
        const filler fill = pick_filler(random_);
        for (uint32_t i = 0; i < added; ++i)
            stream_.push_back(fill.next(random_));
        note("append " + std::to_string(added) + " bytes " + fill.name() + " (relinked)");
    }

    void set_properties() {
        // The edges of the split and of the range, else any byte.
        static const uint8_t edges[] = {0, 8, 9, 45, 93, 224, 225, 226, 255};
        const uint8_t value = random_.one_in(2) ? edges[random_.below(std::size(edges))] : random_.byte();
        stream_[header_properties_offset] = value;
        note("properties " + byte_hex(value));
    }

    void set_declared_size() {
        // Read from the edited stream, so an earlier edit of this field counts. Cases 1 and 2 wrap
        // modulo 2^32: 10 less 20 gives 4294967286.
        const uint32_t current = host::le32_at(stream_, header_size_offset);
        uint32_t value = 0;
        switch (random_.below(10)) {
        case 0: value = random_.below(3); break;
        case 1: value = current - random_.between(1, 64); break;
        case 2: value = current + random_.between(1, 64); break;
        case 3: value = current ^ (1u << random_.below(32)); break;
        case 4: value = random_.below(1u << 16); break;
        case 5: value = random_.between(0, max_kernel_size); break;
        // Cases 6 to 8 sit around the limit: the limit or one below, one or two above, and
        // anything above.
        case 6: value = max_kernel_size - random_.below(2); break;
        case 7: value = max_kernel_size + 1 + random_.below(2); break;
        case 8: value = random_.between(max_kernel_size + 1, 0xFFFFFFFFu); break;
        default: value = 0xFFFFFFFFu; break;
        }
        host::set_le32_at(stream_, header_size_offset, value);
        std::string what = "declared size " + std::to_string(value);
        if (random_.one_in(5)) {
            const uint32_t upper = static_cast<uint32_t>(random_.next());
            host::set_le32_at(stream_, header_size_offset + 4, upper);
            what += ", upper word " + hex(upper);
        }
        note(what);
    }

    void set_dictionary_size() {
        // A quarter of the draws each give 0 and the largest value, the other half any 32-bit
        // value.
        const uint32_t value = random_.one_in(2) ? (random_.one_in(2) ? 0 : 0xFFFFFFFFu)
                                                 : static_cast<uint32_t>(random_.next());
        host::set_le32_at(stream_, header_dictionary_offset, value);
        note("dictionary size " + hex(value));
    }

    // Moves the stream out, so no edit may follow; the description is kept apart and stays
    // readable.
    bytes take_stream() { return std::move(stream_); }
    std::string description() const { return description_; }

private:
    uint32_t length() const { return static_cast<uint32_t>(stream_.size()); }
    void note(const std::string& what) { description_ += (description_.empty() ? "" : "; ") + what; }

    host::random_source& random_;
    bytes stream_;
    uint32_t longest_length_;
    uint32_t longest_extension_;
    std::string description_;
};

using edit = void (case_builder::*)();

// Weighted: flips and runs find most of what a damaged stream can do.
struct weighted_edit {
    edit apply;
    uint32_t weight;
};
const weighted_edit edits[] = {
    {&case_builder::flip_bits, 4},      {&case_builder::byte_run, 3},
    {&case_builder::replace_tail, 1},   {&case_builder::cut, 2},
    {&case_builder::extend, 1},         {&case_builder::set_properties, 1},
    {&case_builder::set_declared_size, 2}, {&case_builder::set_dictionary_size, 1},
};

// The weights add up to 15, and a ticket from 0 to 14 is walked down the table: 8 passes flip_bits
// (4 left), byte_run (1 left) and replace_tail (0 left) and lands on cut.
edit pick_edit(host::random_source& random) {
    uint32_t total = 0;
    for (const weighted_edit& e : edits)
        total += e.weight;
    uint32_t ticket = random.below(total);
    for (const weighted_edit& e : edits) {
        if (ticket < e.weight)
            return e.apply;
        ticket -= e.weight;
    }
    // Not reached, as the ticket is below the total; it gives the function a return on each path.
    return edits[0].apply;
}

// Each boot's source depends on the seed and its index only.
uint64_t case_seed(uint64_t seed, uint64_t index) {
    host::random_source mix(seed ^ 0xD1B54A32D192ED03ull);
    const uint64_t salt = mix.next();
    // The multiplier is odd, so with one seed no two indexes start from the same value modulo
    // 2^64.
    host::random_source at(salt + index * 0x9E3779B97F4A7C15ull);
    return at.next();
}

} // namespace

boot_case plan_case(uint64_t seed, uint64_t index, const stream_menu& menu) {
    host::random_source random(case_seed(seed, index));
    boot_case c;
    c.seed = seed;
    c.index = index;
    // The menu must hold at least one stream.
    c.kernel = random.below(static_cast<uint32_t>(menu.streams.size()));
    uint32_t longest = 0;
    for (const bytes& s : menu.streams)
        longest = std::max(longest, static_cast<uint32_t>(s.size()));
    case_builder builder(random, menu.streams[c.kernel], longest + menu.longest_extension,
                         menu.longest_extension);
    // Three cases in four get a single edit; with more, each works on the result of the one
    // before.
    const uint32_t count = random.one_in(4) ? random.between(2, 3) : 1;
    for (uint32_t i = 0; i < count; ++i)
        (builder.*pick_edit(random))();
    c.stream = builder.take_stream();
    c.mutation = builder.description();
    return c;
}

} // namespace brimlet::fuzz
