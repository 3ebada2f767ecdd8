/*
 * Finds the words of a loaded image that decode as mtc0 or cache, then hands their addresses out
 * block by block as blocks come up to run. The search leaves the list sorted and unique, and
 * take_unhooked relies on that order for its binary search. A candidate_hooking holds the list by
 * reference, so the list must outlive it.
 */
#include "board/cp0_cache_candidates.h"

#include <algorithm>
#include <cstring>

#include "board/mips_decode.h"
#include "boot/layout.h"

namespace brimlet::board {

namespace {

void collect_candidates(const elf_segment& segment, std::vector<uint32_t>& into) {
    const bool relocated = segment.virtual_address != link_address &&
                           segment.virtual_address >= kernel_load_address;
    for (size_t offset = 0; offset + 4 <= segment.bytes.size(); offset += 4) {
        uint32_t word;
        std::memcpy(&word, segment.bytes.data() + offset, 4);
        if (!mips::is_mtc0(word) && !mips::is_cache(word))
            continue;
        const uint32_t address = segment.virtual_address + static_cast<uint32_t>(offset);
        into.push_back(address);
        // The copy keeps each word's distance from the load address: one at kernel_load_address +
        // 0x40 is also listed at link_address + 0x40.
        if (relocated)
            into.push_back(address - kernel_load_address + link_address);
    }
}

} // namespace

std::vector<uint32_t> find_cp0_cache_candidates(const elf_image& image) {
    std::vector<uint32_t> candidates;
    for (const elf_segment& segment : image.segments)
        collect_candidates(segment, candidates);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

candidate_hooking::candidate_hooking(const std::vector<uint32_t>& candidates, uint32_t ram_size)
    : candidates_(candidates), ram_size_(ram_size), seen_((ram_size / 4 + 63) / 64, 0),
      hooked_(candidates.size(), 0) {}

std::vector<uint32_t> candidate_hooking::take_unhooked(uint32_t address, uint32_t size) {
    std::vector<uint32_t> unhooked;
    auto it = std::lower_bound(candidates_.begin(), candidates_.end(), address);
    // Nothing from lower_bound on is below address, so the unsigned difference cannot wrap, and
    // address + size, which could, is never formed.
    for (; it != candidates_.end() && *it - address < size; ++it) {
        char& hooked = hooked_[static_cast<size_t>(it - candidates_.begin())];
        if (!hooked)
            unhooked.push_back(*it);
        hooked = 1;
    }
    return unhooked;
}

} // namespace brimlet::board
