/*
 * Plans, boots and counts fuzzed boots in batches. For each batch run_campaign plans the cases on
 * the calling thread, has the store link the lengths they need, lets several threads boot them,
 * and then counts the results on the calling thread again, in index order. A booting thread writes
 * just the slot whose index it drew, so the results need no lock, and the tally is never touched
 * by two threads.
 */
#include "fuzz/campaign.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

namespace brimlet::fuzz {

namespace {

// Boots per batch and thread: the images a batch needs are linked before
// its boots start.
constexpr uint64_t batch_per_job = 64;

struct batch_result {
    boot_case planned;
    boot_verdict verdict;
};

// The calling thread works too, so jobs = 1 starts no other thread. The first exception stops the
// handing out of cases and is rethrown here once the boots already running have ended.
void boot_batch(image_store& store, std::vector<batch_result>& batch, unsigned jobs) {
    std::atomic<size_t> next{0};
    std::exception_ptr error;
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (;;) {
            // The atomic increment gives each index to one thread alone.
            const size_t i = next++;
            if (i >= batch.size() || failed)
                return;
            try {
                batch[i].verdict = run_case(store, batch[i].planned);
            } catch (...) {
                // exchange returns false to one thread alone, so error has a single writer; it is
                // read after the joins.
                if (!failed.exchange(true))
                    error = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < jobs; ++t)
        threads.emplace_back(work);
    work();
    // Join before rethrowing: the threads use this function's locals, and destroying a joinable
    // std::thread ends the program.
    for (std::thread& t : threads)
        t.join();
    if (error)
        std::rethrow_exception(error);
}

void count(campaign_tally& tally, const image_store& store, const batch_result& r) {
    ++tally.boots;
    ++tally.ends[static_cast<int>(r.verdict.end)];
    tally.instructions += r.verdict.instructions;
    tally.board_seconds += r.verdict.wall_seconds;
    if (r.verdict.end != boot_end::failure)
        return;
    ++tally.failures_of_kind[static_cast<int>(r.verdict.failure)];
    failure_record f;
    f.seed = r.planned.seed;
    f.index = r.planned.index;
    f.kernel = store.base(r.planned.kernel).name;
    f.mutation = r.planned.mutation;
    f.kind = r.verdict.failure;
    f.detail = r.verdict.detail;
    tally.failures.push_back(std::move(f));
}

} // namespace

stream_menu menu_of(const image_store& store) {
    stream_menu menu;
    uint32_t longest = 0;
    for (size_t k = 0; k < store.kernel_count(); ++k) {
        menu.streams.push_back(store.base(k).stream);
        longest = std::max(longest, static_cast<uint32_t>(store.base(k).stream.size()));
    }
    // What the store can hold beyond the longest stream: with a longest stream of 1000 bytes and a
    // longest length of 1256, an edit may append 256.
    menu.longest_extension = store.longest_length() - longest;
    return menu;
}

campaign_tally run_campaign(image_store& store, const campaign_options& options,
                            const campaign_progress& progress, const boot_listener& listener) {
    const auto start = std::chrono::steady_clock::now();
    const stream_menu menu = menu_of(store);
    // Zero jobs would make the batch size 0, and done would never advance.
    const unsigned jobs = std::max(1u, options.jobs);
    campaign_tally tally;
    for (uint64_t done = 0; done < options.boots;) {
        // The last batch takes the rest: 1000 boots on 4 jobs run as 256, 256, 256 and 232.
        const uint64_t size = std::min<uint64_t>(options.boots - done, batch_per_job * jobs);
        std::vector<batch_result> batch(size);
        std::vector<uint32_t> lengths;
        for (uint64_t i = 0; i < size; ++i) {
            // The index counts from the campaign's start, not the batch's, so the batch size has
            // no effect on a case.
            batch[i].planned = plan_case(options.seed, options.first + done + i, menu);
            lengths.push_back(static_cast<uint32_t>(batch[i].planned.stream.size()));
        }
        store.link_lengths(lengths, jobs);
        boot_batch(store, batch, jobs);
        for (const batch_result& r : batch) {
            count(tally, store, r);
            if (listener)
                listener(r.planned, r.verdict);
        }
        done += size;
        tally.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (progress)
            progress(tally);
    }
    return tally;
}

void print_tally(std::FILE* out, const campaign_tally& t, const campaign_options& options) {
    std::fprintf(out, "%llu boots (seed %llu, boots %llu..%llu), %.1f s, %.1f boots/s\n",
                 (unsigned long long)t.boots, (unsigned long long)options.seed,
                 (unsigned long long)options.first, (unsigned long long)(options.first + t.boots - 1),
                 t.wall_seconds, t.wall_seconds > 0 ? double(t.boots) / t.wall_seconds : 0.0);
    for (int e = 0; e < boot_end_count; ++e)
        std::fprintf(out, "  %-28s %10llu\n", boot_end_name(static_cast<boot_end>(e)),
                     (unsigned long long)t.ends[e]);
    for (int k = 1; k < failure_kind_count; ++k)
        std::fprintf(out, "    %-26s %10llu\n", failure_kind_name(static_cast<failure_kind>(k)),
                     (unsigned long long)t.failures_of_kind[k]);
    std::fprintf(out, "  instructions %llu, %.1f s on the board\n", (unsigned long long)t.instructions,
                 t.board_seconds);
    // Besides the store's kernels, plan_case needs just the seed and the index, so these two are
    // enough to replay the boot.
    for (const failure_record& f : t.failures) {
        std::fprintf(out, "FAILURE %s: boot %llu (replay: --seed %llu --first %llu --boots 1)\n",
                     failure_kind_name(f.kind), (unsigned long long)f.index, (unsigned long long)f.seed,
                     (unsigned long long)f.index);
        std::fprintf(out, "  kernel:   %s\n", f.kernel.c_str());
        std::fprintf(out, "  mutation: %s\n", f.mutation.c_str());
        std::fprintf(out, "  seen:     %s\n", f.detail.c_str());
    }
}

} // namespace brimlet::fuzz
