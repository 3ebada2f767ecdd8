// One fuzzed boot on the guarded board, and its verdict.
//
// A boot may end in five ways, and each is checked against its exact
// transcript: a hand-off to kernel_load_address (with the original kernel,
// or, since LZMA has no checksum, with other bytes), or a halt at
// halt_forever after bad properties, a data error or a declared size too
// large.  Which of them is due is worked out beforehand: the header decides
// the first and last halts, and for the rest the same decoder binding,
// built for the host, decodes the same stream into the same window.
// Anything else is a failure: a run-away, a CPU fault, a load or store
// outside the boot's regions, a wrong transcript, a different end or
// different bytes than the host decode.
#ifndef BRIMLET_FUZZ_BOOT_CHECK_H
#define BRIMLET_FUZZ_BOOT_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "fuzz/boot_images.h"
#include "fuzz/mutation.h"

namespace brimlet::fuzz {

enum class boot_end {
    handoff_original,
    handoff_other_bytes,
    halt_bad_properties,
    halt_data_error,
    halt_too_large,
    failure,
};
constexpr int boot_end_count = 6;
const char* boot_end_name(boot_end end);

enum class failure_kind {
    none,
    runaway,
    fault,
    escape,     // a load or store outside the boot's regions
    transcript, // the console text is not the one the end calls for
    verdict,    // another end than the host decode gives, or a halt elsewhere
    output,     // a hand-off with other bytes than the host decode gives
};
constexpr int failure_kind_count = 7;
const char* failure_kind_name(failure_kind kind);

// The console texts each end calls for, as they go on the wire.
std::string expected_transcript(boot_end end);

// What the stream's header and the host decode say the boot must do.
struct expectation {
    boot_end end = boot_end::failure;
    uint32_t declared_size = 0; // low 32 bits of the header's size
    uint32_t lc = 0, lp = 0;
    bool decodes = false;       // the loader gets as far as the decoder
    bytes output;               // for a hand-off: the output window after decoding
};

// `raw` is loader.bin with the case's stream, as the board loads it.
expectation expect(const bytes& stream, const bytes& raw, const bytes& kernel);

// Where this boot may load and store: the image where it was loaded and the
// RAM start-up copies along, the moved image, loader_state, the stack below
// its save area, the UART's two registers, and, when it decodes, the
// workspace for its lc and lp and the output window of its declared size.
board::guard_regions regions_for(const linked_image& image, const expectation& expected);

// Generous for the longest legitimate decode of the declared size.
uint64_t instruction_budget_for(const linked_image& image, const expectation& expected);

struct boot_verdict {
    boot_end end = boot_end::failure;
    failure_kind failure = failure_kind::none;
    std::string detail;          // for a failure: what was seen
    uint64_t instructions = 0;
    double wall_seconds = 0;
};

// Knobs for the fuzzer's own tests: narrower regions or a smaller budget
// show that a fault of each kind is caught.
struct boot_overrides {
    bool drop_workspace = false;
    uint64_t instruction_budget = 0; // 0: instruction_budget_for
};

// A case made ready to boot: its image, what it must do, where it may go.
struct prepared_boot {
    const linked_image* image = nullptr;
    bytes raw;   // loader.bin with the case's stream
    bytes file;  // the image file with the case's stream
    expectation expected;
    board::guard_regions regions;
    uint64_t instruction_budget = 0;
};
prepared_boot prepare(image_store& store, const boot_case& c, const boot_overrides& overrides = {});

// A boot made: the board's report and the RAM the checks read.
struct finished_boot {
    board::boot_report report;
    bytes output_window;   // [kernel_load_address, + declared size) after a hand-off
    bytes moved_copy;      // [link_address, state_area) after the boot
};
finished_boot boot_prepared(const prepared_boot& prepared);

boot_verdict judge(const prepared_boot& prepared, const finished_boot& boot);

// prepare, boot_prepared and judge in one.
boot_verdict run_case(image_store& store, const boot_case& c, const boot_overrides& overrides = {});

} // namespace brimlet::fuzz

#endif
