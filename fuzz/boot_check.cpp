/*
 * Checks that the loader treats a stream, damaged or not, as a host-side decode of the same stream
 * says it must. prepare puts the stream into an image, has expect work out the due ending and
 * output, and derives from them the permitted memory ranges and an instruction limit.
 * boot_prepared runs that image on the emulated board, and judge compares the outcome with the
 * expectation; run_case chains the three. A halt passes as well as a hand-off does, as long as it
 * is the ending that was due.
 */
#include "fuzz/boot_check.h"

#include <algorithm>
#include <cstdio>

#include "boot/layout.h"
#include "console/uart.h"
#include "host/little_endian.h"
#include "host/loader_transcripts.h"
#include "loader/lzma_binding.h"
#include "loader/stream_header.h"

namespace brimlet::fuzz {

namespace {

// Boot arguments with every byte distinct, so a lost or swapped word shows.
constexpr uint32_t boot_args[4] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};

// Room for the largest workspace behind the longest fuzzed image.
constexpr uint32_t fuzz_ram_size = 64u << 20;

// The most instructions a legitimate decode spends per output byte is about
// 210 (incompressible data, all literals); this leaves room to spare.
constexpr uint64_t budget_per_output_byte = 512;
// Start-up's copy and cache loops, the cells' start values, the console.
constexpr uint64_t budget_per_word = 16;
constexpr uint64_t budget_fixed = 4000000;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

boot_verdict failed(failure_kind kind, const std::string& detail) {
    boot_verdict v;
    v.failure = kind;
    v.detail = detail;
    return v;
}

// What the decoder sees: the stream after its header as an exact heap
// block, the output window holding what RAM holds there before decoding
// (the loaded image, then zeros), the workspace for lc and lp.
decode_result host_decode(const bytes& stream, const bytes& raw, expectation& expected, uint32_t pb) {
    // Needs a stream at least as long as the header, which expect checks before it calls; with a
    // shorter one the start would lie past the end.
    const bytes input(stream.begin() + stream_header_size, stream.end());
    std::vector<uint32_t> cells(probability_cells(expected.lc, expected.lp));
    expected.output.assign(expected.declared_size, 0);
    // The kernel is unpacked over the address the image was loaded at, so image bytes lie there
    // first. With 300 raw bytes, a declared size of 200 takes the first 200; a size of 500 takes
    // all 300 and keeps 200 zeros behind them.
    std::copy_n(raw.begin(), std::min<size_t>(raw.size(), expected.declared_size), expected.output.begin());
    decode_window window;
    window.lc = expected.lc;
    window.lp = expected.lp;
    window.pb = pb;
    window.workspace = cells.data();
    window.input = input.data();
    window.input_length = static_cast<uint32_t>(input.size());
    window.output = expected.output.data();
    window.output_size = expected.declared_size;
    return lzma_decode_window(&window);
}

bool is_halt(boot_end end) {
    return end == boot_end::halt_bad_properties || end == boot_end::halt_data_error ||
           end == boot_end::halt_too_large;
}

// The halt whose transcript the console shows, if any.
bool halt_of_transcript(const std::string& wire, boot_end& end) {
    // The whole console text has to match, so a cut or extended message counts as no halt. On
    // false, end keeps what it held, so a caller that passes an unset variable must test the
    // result before reading it.
    for (boot_end e : {boot_end::halt_bad_properties, boot_end::halt_data_error, boot_end::halt_too_large})
        if (wire == expected_transcript(e)) {
            end = e;
            return true;
        }
    return false;
}

std::string shown(const std::string& wire) {
    std::string out;
    // The limit counts characters before escaping. A byte such as 0x90 becomes a question mark
    // whether char is signed (-112 fails the lower bound) or unsigned (144 fails the upper one).
    for (const char c : wire.substr(0, 160)) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c >= 0x20 && c < 0x7F)
            out += c;
        else
            out += "?";
    }
    return "\"" + out + (wire.size() > 160 ? "...\"" : "\"");
}

// The first byte at which two equal-length buffers differ.
size_t first_difference(const bytes& a, const bytes& b) {
    // Only a's end stops the walk, so a shorter b would be read past its end. If nothing differs
    // the result is a.size(), which is why callers compare the buffers first.
    return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
}

boot_verdict judge_halt(const linked_image& image, const expectation& expected,
                        const board::boot_report& report) {
    // judge has already dealt with run-aways and faults, so an ending other than kernel_entered is
    // taken for a halt here.
    if (report.end == board::outcome::kernel_entered)
        return failed(failure_kind::verdict, std::string("hand-off, where ") + boot_end_name(expected.end) +
                                                 " was due; console " + shown(report.wire));
    // The place is tested before the text: a stop anywhere else fails even when the right message
    // was printed.
    if (report.pc != image.halt_forever)
        return failed(failure_kind::verdict, "halted at " + hex(report.pc) + ", not at halt_forever " +
                                                 hex(image.halt_forever) + "; console " + shown(report.wire));
    boot_end seen;
    if (!halt_of_transcript(report.wire, seen))
        return failed(failure_kind::transcript, std::string("for ") + boot_end_name(expected.end) +
                                                    " the console shows " + shown(report.wire));
    // A complete message for another halt means the loader decided wrongly, so this is a verdict
    // failure; text that matches no halt was a transcript failure above.
    if (seen != expected.end)
        return failed(failure_kind::verdict, std::string(boot_end_name(seen)) + ", where " +
                                                 boot_end_name(expected.end) + " was due");
    boot_verdict v;
    v.end = seen;
    return v;
}

boot_verdict judge_handoff(const linked_image& image, const expectation& expected, const finished_boot& boot) {
    const board::boot_report& report = boot.report;
    if (report.end != board::outcome::kernel_entered) {
        boot_end seen;
        const std::string what = halt_of_transcript(report.wire, seen) ? boot_end_name(seen) : "a halt";
        return failed(failure_kind::verdict, what + ", where the host decode hands off; console " +
                                                 shown(report.wire));
    }
    if (report.wire != expected_transcript(expected.end))
        return failed(failure_kind::transcript, "hand-off with the console " + shown(report.wire));
    // The kernel must receive the four boot arguments unchanged and sp at the foot of the argument
    // save area: with stack_top at 0x827C1EE0, sp has to be 0x827C1ED0.
    if (report.pc != kernel_load_address || report.sp != image.stack_top - argument_save_area_size ||
        !std::equal(std::begin(boot_args), std::end(boot_args), report.a))
        return failed(failure_kind::verdict, "hand-off at " + hex(report.pc) + " with sp " + hex(report.sp) +
                                                 ", a0 " + hex(report.a[0]) + " .. a3 " + hex(report.a[3]));
    // The measure is the host decode, not the original kernel, so a damaged stream that still
    // decodes passes if both sides produce the same altered bytes.
    if (boot.output_window != expected.output) {
        const size_t at = first_difference(boot.output_window, expected.output);
        return failed(failure_kind::output, "the kernel's byte " + std::to_string(at) + " of " +
                                                std::to_string(expected.declared_size) +
                                                " differs from the host decode");
    }
    boot_verdict v;
    v.end = expected.end;
    return v;
}

} // namespace

const char* boot_end_name(boot_end end) {
    switch (end) {
    case boot_end::handoff_original: return "hand-off, original kernel";
    case boot_end::handoff_other_bytes: return "hand-off, other bytes";
    case boot_end::halt_bad_properties: return "halt, bad properties";
    case boot_end::halt_data_error: return "halt, data error";
    case boot_end::halt_too_large: return "halt, kernel too large";
    case boot_end::failure: return "failure";
    }
    return "unknown";
}

const char* failure_kind_name(failure_kind kind) {
    switch (kind) {
    case failure_kind::none: return "none";
    case failure_kind::runaway: return "run-away";
    case failure_kind::fault: return "fault";
    case failure_kind::escape: return "escape";
    case failure_kind::transcript: return "transcript";
    case failure_kind::verdict: return "verdict";
    case failure_kind::output: return "output";
    }
    return "unknown";
}

std::string expected_transcript(boot_end end) {
    switch (end) {
    // The console text is the same for these two; only comparing the output tells them apart.
    case boot_end::handoff_original:
    case boot_end::handoff_other_bytes: return host::handoff_transcript();
    case boot_end::halt_bad_properties: return host::bad_properties_transcript();
    case boot_end::halt_data_error: return host::data_error_transcript();
    case boot_end::halt_too_large: return host::too_large_transcript();
    case boot_end::failure: break;
    }
    return "";
}

// Fills the expectation in stages. The declared size is set on every return, lc, lp and decodes
// only once both header tests have passed, and output is kept only after a successful decode.
expectation expect(const bytes& stream, const bytes& raw, const bytes& kernel) {
    expectation expected;
    if (stream.size() < stream_header_size)
        throw host::error("stream shorter than its header");
    expected.declared_size = host::le32_at(stream, header_size_offset);
    const uint32_t properties = stream[header_properties_offset];
    // Tested before the size, so a header that breaks both limits is due the bad-properties halt.
    if (properties >= properties_limit) {
        expected.end = boot_end::halt_bad_properties;
        return expected;
    }
    // Must come before host_decode, which allocates its output by this size; a 32-bit field could
    // ask for nearly 4 GiB. A size of exactly 33550336 still passes.
    if (expected.declared_size > max_kernel_size) {
        expected.end = boot_end::halt_too_large;
        return expected;
    }
    // Stays true when the decode then ends in a data error. The board runs its decoder up to that
    // error too, so regions_for and instruction_budget_for must still allow for its cells and
    // output.
    expected.decodes = true;
    // properties = (pb * 5 + lp) * 9 + lc, 5 being 45 / 9.
    expected.lc = properties % properties_lp_step;
    // For example, 93 gives lc = 93 % 9 = 3, lp = 93 % 45 / 9 = 0 and pb = 93 / 45 = 2.
    expected.lp = properties % properties_pb_step / properties_lp_step;
    const uint32_t pb = properties / properties_pb_step;
    if (host_decode(stream, raw, expected, pb) != decode_success) {
        expected.end = boot_end::halt_data_error;
        expected.output.clear();
        return expected;
    }
    expected.end = expected.output == kernel ? boot_end::handoff_original : boot_end::handoff_other_bytes;
    return expected;
}

board::guard_regions regions_for(const linked_image& image, const expectation& expected) {
    using board::address_range;
    // The relocation copies the reserve behind the image as well, hence the state area and not
    // image_end as the limit. With the state area at 0x827BFEC0 the length is 0x7BFEC0, and the
    // source ends at 0x807C0EC0.
    const uint32_t copy_length = image.state_area - link_address;
    const address_range relocation_source{kernel_load_address, kernel_load_address + copy_length};
    const address_range moved_image{link_address, image.image_end};
    const address_range copy_destination{link_address, image.state_area};
    const address_range state{image.state_area, image.state_area + state_area_size};
    // Stops 16 bytes short of stack_top: the argument save area is listed for loads, through
    // state_and_stack, but not for stores.
    const address_range stack{image.state_area + state_area_size, image.stack_top - argument_save_area_size};
    const address_range state_and_stack{image.state_area, image.stack_top};
    board::guard_regions regions;
    // The copy may be stored up to the state area but is listed for loads only up to image_end,
    // which leaves out the reserve. Of the UART, LSR is listed for loads only and THR for stores
    // only.
    regions.reads = {relocation_source, moved_image, state_and_stack, {uart_lsr, uart_lsr + 4}};
    regions.writes = {copy_destination, state, stack, {uart_thr, uart_thr + 4}};
    // When the header alone calls for a halt, the workspace and the output stay off both lists, so
    // touching them counts against the loader.
    if (expected.decodes) {
        const address_range workspace{image.stack_top,
                                      image.stack_top + 4 * probability_cells(expected.lc, expected.lp)};
        // Cannot run into the moved image: decodes is set only for sizes up to max_kernel_size, so
        // the end is at or below link_address.
        const address_range output{kernel_load_address, kernel_load_address + expected.declared_size};
        for (auto* list : {&regions.reads, &regions.writes}) {
            list->push_back(workspace);
            list->push_back(output);
        }
    }
    return regions;
}

uint64_t instruction_budget_for(const linked_image& image, const expectation& expected) {
    const uint64_t copy_words = (image.state_area - link_address) / 4;
    // With the state area at 0x827BFEC0 there are 2031536 words to copy, which makes 4000000 + 16
    // * 2031536 = 36504576 instructions before any decoding.
    uint64_t budget = budget_fixed + budget_per_word * copy_words;
    // The 64-bit factors matter: the largest kernel alone adds 512 * 33550336 = 17177772032, too
    // much for 32 bits.
    if (expected.decodes)
        budget += budget_per_word * probability_cells(expected.lc, expected.lp) +
                  budget_per_output_byte * expected.declared_size;
    return budget;
}

boot_verdict judge(const prepared_boot& prepared, const finished_boot& boot) {
    const linked_image& image = *prepared.image;
    const bytes& raw = prepared.raw;
    const expectation& expected = prepared.expected;
    const board::boot_report& report = boot.report;
    boot_verdict v;
    // The order picks the most basic failure. A boot that never ended or broke off has no ending
    // to judge, and a stray access is reported ahead of the wrong console or output it may have
    // caused.
    if (report.end == board::outcome::runaway) {
        v = failed(failure_kind::runaway, "no end after " + std::to_string(report.instructions) +
                                              " instructions, pc " + hex(report.pc) + "; console " +
                                              shown(report.wire));
    } else if (report.end == board::outcome::fault) {
        v = failed(failure_kind::fault, report.fault_message + "; console " + shown(report.wire));
    } else if (!report.violations.empty()) {
        // "+": the board dropped records beyond its limit, some may be these.
        const board::guard_violation& first = report.violations.front();
        v = failed(failure_kind::escape,
                   std::string(first.write ? "store to " : "load from ") + hex(first.address) + " (" +
                       std::to_string(first.size) + " bytes) at pc " + hex(first.pc) + ", " +
                       std::to_string(report.violations.size()) +
                       (report.records_dropped ? "+" : "") + " in all");
    } else {
        // The guard lets start-up store into its copy; nothing after it may.
        bytes copied = raw;
        // The relocation copies the image and the zeros behind it, so the image padded with zeros
        // is what must still be there. Equal lengths are also what first_difference relies on.
        copied.resize(boot.moved_copy.size(), 0);
        if (boot.moved_copy != copied) {
            const size_t at = first_difference(boot.moved_copy, copied);
            v = failed(failure_kind::escape, "the moved image changed at " +
                                                 hex(link_address + static_cast<uint32_t>(at)));
        } else {
            // expect yields either one of the three halts or one of the two hand-offs, so whatever
            // is not a halt is judged as a hand-off.
            v = is_halt(expected.end) ? judge_halt(image, expected, report)
                                      : judge_handoff(image, expected, boot);
        }
    }
    // Filled in last, because a branch above may replace the whole verdict, and a failed case
    // should carry its figures too.
    v.instructions = report.instructions;
    v.wall_seconds = report.wall_seconds;
    return v;
}

prepared_boot prepare(image_store& store, const boot_case& c, const boot_overrides& overrides) {
    prepared_boot p;
    // Only a pointer is kept, so the store's image must stay valid until judge is done. The steps
    // below build on each other: expect needs raw, and the regions and the budget need expected.
    p.image = &store.image_for_length(static_cast<uint32_t>(c.stream.size()));
    p.raw = p.image->raw_with_stream(c.stream);
    p.file = p.image->with_stream(c.stream);
    p.expected = expect(c.stream, p.raw, store.base(c.kernel).kernel);
    p.regions = regions_for(*p.image, p.expected);
    // An override of 0 means none was given, so the computed budget applies.
    p.instruction_budget = overrides.instruction_budget ? overrides.instruction_budget
                                                        : instruction_budget_for(*p.image, p.expected);
    // Takes the decoder's cells off both lists, found by their start at stack_top, where no other
    // range from regions_for begins. If the stream is not due to be decoded there is nothing to
    // remove.
    if (overrides.drop_workspace) {
        const uint32_t workspace = p.image->stack_top;
        for (auto* list : {&p.regions.reads, &p.regions.writes})
            list->erase(std::remove_if(list->begin(), list->end(),
                                       [&](const board::address_range& r) { return r.begin == workspace; }),
                        list->end());
    }
    return p;
}

finished_boot boot_prepared(const prepared_boot& p) {
    board::board_config config;
    config.ram_size = fuzz_ram_size;
    config.guard_memory = true;
    config.track_stack = false;
    // judge uses the registers, the console, the guard's records and memory contents, so this
    // record and the stack tracking are left off.
    config.record_cp0_and_cache = false;
    config.instruction_budget = p.instruction_budget;
    board::board b(config);
    b.load_elf(p.file, "fuzzed image");
    b.set_guard_regions(p.regions);
    finished_boot boot;
    boot.report = b.boot(boot_args);
    // The size test matters when the kernel is entered although a header halt was due: the
    // declared size is then unchecked and could reach far beyond the board's 64 MiB of RAM.
    if (boot.report.end == board::outcome::kernel_entered && p.expected.declared_size <= max_kernel_size)
        boot.output_window = b.read(kernel_load_address, p.expected.declared_size);
    boot.moved_copy = b.read(link_address, p.image->state_area - link_address);
    return boot;
}

boot_verdict run_case(image_store& store, const boot_case& c, const boot_overrides& overrides) {
    const prepared_boot prepared = prepare(store, c, overrides);
    return judge(prepared, boot_prepared(prepared));
}

} // namespace brimlet::fuzz
