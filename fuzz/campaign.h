// A run of many fuzzed boots: planned from one seed, booted on several
// threads, counted by how they ended.  The counts and the failures (in
// index order) do not depend on the number of threads.
#ifndef BRIMLET_FUZZ_CAMPAIGN_H
#define BRIMLET_FUZZ_CAMPAIGN_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/boot_check.h"
#include "fuzz/boot_images.h"

namespace brimlet::fuzz {

struct campaign_options {
    uint64_t seed = 1;
    uint64_t first = 0;   // index of the first boot (to replay one: first = its index, boots = 1)
    uint64_t boots = 1000;
    unsigned jobs = 1;
};

struct failure_record {
    uint64_t seed = 0, index = 0;
    std::string kernel;
    std::string mutation;
    failure_kind kind = failure_kind::none;
    std::string detail;
};

struct campaign_tally {
    uint64_t boots = 0;
    uint64_t ends[boot_end_count] = {};
    uint64_t failures_of_kind[failure_kind_count] = {};
    std::vector<failure_record> failures;
    uint64_t instructions = 0;
    double wall_seconds = 0;      // the whole run, image builds included
    double board_seconds = 0;     // summed over the boots

    uint64_t count(boot_end end) const { return ends[static_cast<int>(end)]; }
    uint64_t count(failure_kind kind) const { return failures_of_kind[static_cast<int>(kind)]; }
};

// Called after each batch of boots with the tally so far.
using campaign_progress = std::function<void(const campaign_tally&)>;
// Called for each boot, in index order.
using boot_listener = std::function<void(const boot_case&, const boot_verdict&)>;

campaign_tally run_campaign(image_store& store, const campaign_options& options,
                            const campaign_progress& progress = {}, const boot_listener& listener = {});

// The counts, then one block per failure with what replays it.
void print_tally(std::FILE* out, const campaign_tally& tally, const campaign_options& options);

// The stream menu of a store's kernels.
stream_menu menu_of(const image_store& store);

} // namespace brimlet::fuzz

#endif
