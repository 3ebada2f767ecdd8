// The whole-boot fuzzer: a thousand damaged streams booted with the real
// loader on the guarded board, replays, the relinked images it rests on,
// and its checks shown to catch each kind of fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "boot/layout.h"
#include "fuzz/campaign.h"
#include "loader/lzma_binding.h"
#include "loader/stream_header.h"
#include "tests/support/build_paths.h"

namespace {

namespace fuzz = brimlet::fuzz;
using brimlet::kernel_load_address;
using brimlet::link_address;
using fuzz::boot_end;
using fuzz::failure_kind;
using test_support::build_dir;

// The test kernel as built and padded to a few KiB; streams may grow by up
// to 256 bytes.
fuzz::image_store& store() {
    static fuzz::image_store images(fuzz::build_inputs_in(build_dir()),
                                    fuzz::test_kernels(build_dir(), {4096, 12288}), 256);
    return images;
}

unsigned jobs() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

fuzz::boot_case undamaged(size_t kernel) {
    fuzz::boot_case c;
    c.kernel = kernel;
    c.stream = store().base(kernel).stream;
    c.mutation = "none";
    return c;
}

TEST(WholeBootFuzz, AThousandDamagedStreamsEachEndInAHandOffOrAHaltWithItsTranscript) {
    fuzz::campaign_options options;
    options.seed = 20261227;
    options.boots = 1000;
    options.jobs = jobs();
    const fuzz::campaign_tally tally = fuzz::run_campaign(store(), options);
    fuzz::print_tally(stdout, tally, options);

    EXPECT_EQ(tally.boots, 1000u);
    EXPECT_TRUE(tally.failures.empty()) << tally.failures.size() << " failures, listed above";
    // The damage reaches every end a boot may have.
    for (boot_end end : {boot_end::handoff_original, boot_end::handoff_other_bytes,
                         boot_end::halt_bad_properties, boot_end::halt_data_error, boot_end::halt_too_large})
        EXPECT_GT(tally.count(end), 0u) << fuzz::boot_end_name(end);
    RecordProperty("boots_per_second", std::to_string(tally.boots / tally.wall_seconds));
}

struct seen_boot {
    uint64_t index;
    std::string mutation;
    boot_end end;
    bool operator==(const seen_boot& o) const {
        return index == o.index && mutation == o.mutation && end == o.end;
    }
};

std::vector<seen_boot> boots_of(const fuzz::campaign_options& options) {
    std::vector<seen_boot> seen;
    fuzz::run_campaign(store(), options, {}, [&](const fuzz::boot_case& c, const fuzz::boot_verdict& v) {
        seen.push_back({c.index, c.mutation, v.end});
    });
    return seen;
}

TEST(WholeBootFuzz, ABootReplaysAloneAndEndsAlikeOnAnyNumberOfThreads) {
    fuzz::campaign_options options;
    options.seed = 7;
    options.first = 40;
    options.boots = 24;
    options.jobs = 1;
    const std::vector<seen_boot> one_thread = boots_of(options);
    options.jobs = 4;
    EXPECT_EQ(boots_of(options), one_thread);

    options.first = 53;
    options.boots = 1;
    const std::vector<seen_boot> replayed = boots_of(options);
    ASSERT_EQ(replayed.size(), 1u);
    EXPECT_EQ(replayed[0], one_thread[53 - 40]);
}

// What the fuzzer rests on: the loader's bytes depend on the stream's
// length only, so an image linked from the carrier for a length, with a
// kernel's stream of that length patched in, is the image the build makes
// from that kernel.
TEST(WholeBootFuzz, AnImageRelinkedForAStreamsLengthIsTheImageBuiltForThatStream) {
    const std::vector<std::pair<std::string, fuzz::bytes>> kernels = fuzz::test_kernels(build_dir(), {});
    fuzz::image_store only_the_test_kernel(fuzz::build_inputs_in(build_dir()), kernels, 8192);
    for (size_t k = 1; k < store().kernel_count(); ++k) {
        const fuzz::base_image& built = store().base(k);
        const fuzz::linked_image& relinked =
            only_the_test_kernel.image_for_length(static_cast<uint32_t>(built.stream.size()));
        EXPECT_TRUE(relinked.with_stream(built.stream) == built.image.file) << built.name;
        EXPECT_EQ(relinked.stack_top, built.image.stack_top) << built.name;
        EXPECT_EQ(relinked.halt_forever, built.image.halt_forever) << built.name;
    }
}

// Each row damages one boot, or what the board saw of it, in one way and
// names the failure the checks must report.
struct sabotage {
    const char* name;
    std::function<void(fuzz::boot_case&)> edit;
    fuzz::boot_overrides overrides;
    std::function<void(fuzz::prepared_boot&)> before;
    std::function<void(fuzz::finished_boot&)> after;
    failure_kind kind;
    // Part of the failure's detail; may use the image's layout.
    std::function<std::string(const fuzz::prepared_boot&)> detail;
};

class CatchesAFault : public ::testing::TestWithParam<sabotage> {};

TEST_P(CatchesAFault, OfItsKind) {
    const sabotage& s = GetParam();
    fuzz::boot_case c = undamaged(0);
    if (s.edit)
        s.edit(c);
    fuzz::prepared_boot prepared = fuzz::prepare(store(), c, s.overrides);
    if (s.before)
        s.before(prepared);
    fuzz::finished_boot boot = fuzz::boot_prepared(prepared);
    if (s.after)
        s.after(boot);
    const fuzz::boot_verdict verdict = fuzz::judge(prepared, boot);

    EXPECT_EQ(verdict.end, boot_end::failure) << fuzz::boot_end_name(verdict.end);
    EXPECT_EQ(verdict.failure, s.kind) << verdict.detail;
    EXPECT_NE(verdict.detail.find(s.detail(prepared)), std::string::npos) << verdict.detail;
}

// Shortens the region [begin, end) in both lists.
void shorten_region(fuzz::prepared_boot& p, uint32_t begin, uint32_t end, uint32_t by) {
    for (auto* list : {&p.regions.reads, &p.regions.writes})
        for (brimlet::board::address_range& r : *list)
            if (r.begin == begin && r.end == end)
                r.end -= by;
}

// lc 0, lp 0: the smallest workspace.
void properties_zero(fuzz::boot_case& c) { c.stream[brimlet::header_properties_offset] = 0; }
void properties_out_of_range(fuzz::boot_case& c) { c.stream[brimlet::header_properties_offset] = 0xE1; }

INSTANTIATE_TEST_SUITE_P(
    Table, CatchesAFault,
    ::testing::Values(
        // The regions are exact: one cell or one byte less, and the boot's
        // own last store leaves them.
        sabotage{"WorkspaceOneCellShort", properties_zero, {},
                 [](fuzz::prepared_boot& p) {
                     const uint32_t workspace = p.image->stack_top;
                     shorten_region(p, workspace, workspace + 4 * brimlet::probability_cells(0, 0), 4);
                 }, nullptr,
                 failure_kind::escape,
                 [](const fuzz::prepared_boot& p) {
                     return "store to " + hex(p.image->stack_top + 4 * brimlet::probability_cells(0, 0) - 4);
                 }},
        sabotage{"OutputWindowOneByteShort", nullptr, {},
                 [](fuzz::prepared_boot& p) {
                     shorten_region(p, kernel_load_address, kernel_load_address + p.expected.declared_size, 1);
                 }, nullptr,
                 failure_kind::escape,
                 [](const fuzz::prepared_boot& p) {
                     return "store to " + hex(kernel_load_address + p.expected.declared_size - 1) + " (1 bytes)";
                 }},
        sabotage{"WorkspaceLeftOut", nullptr, {true, 0}, nullptr, nullptr, failure_kind::escape,
                 [](const fuzz::prepared_boot& p) { return "store to " + hex(p.image->stack_top); }},
        sabotage{"BudgetTooSmall", nullptr, {false, 200000}, nullptr, nullptr, failure_kind::runaway,
                 [](const fuzz::prepared_boot&) { return std::string("no end after"); }},
        sabotage{"StoreIntoTheMovedImage", nullptr, {}, nullptr,
                 [](fuzz::finished_boot& b) { b.moved_copy[0x64] ^= 1; }, failure_kind::escape,
                 [](const fuzz::prepared_boot&) { return "the moved image changed at " + hex(link_address + 0x64); }},
        sabotage{"KernelByteDiffers", nullptr, {}, nullptr,
                 [](fuzz::finished_boot& b) { b.output_window[17] ^= 0x80; }, failure_kind::output,
                 [](const fuzz::prepared_boot&) { return std::string("byte 17 "); }},
        sabotage{"TextLost", nullptr, {}, nullptr,
                 [](fuzz::finished_boot& b) { b.report.wire.erase(b.report.wire.find("done!"), 5); },
                 failure_kind::transcript,
                 [](const fuzz::prepared_boot&) { return std::string("hand-off with the console"); }},
        sabotage{"HaltedElsewhere", properties_out_of_range, {}, nullptr,
                 [](fuzz::finished_boot& b) { b.report.pc = link_address; }, failure_kind::verdict,
                 [](const fuzz::prepared_boot&) { return "halted at " + hex(link_address); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
