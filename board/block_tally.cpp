/*
 * Counts block entries while a boot runs and turns them into per-instruction counts afterwards.
 * Each entered block passes the window check first; those inside it land in a page-table slot or
 * the ordered map, and per_address merges both.
 */
#include "board/block_tally.h"

#include "board/physical.h"

namespace brimlet::board {

block_tally::block_tally(uint32_t ram_size)
    : ram_size_(ram_size), pages_((uint64_t(ram_size) + (1u << page_shift) - 1) >> page_shift) {}

block_tally::slot* block_tally::slot_for(uint32_t address) {
    const std::optional<uint32_t> physical = physical_address(address);
    if (!physical || *physical >= ram_size_ || address % 4 != 0)
        return nullptr;
    std::unique_ptr<slot[]>& page = pages_[*physical >> page_shift];
    if (!page)
        page = std::make_unique<slot[]>(slots_per_page);
    // Physical 0x1234 is page 1, slot 0x234 / 4 = 141.
    return &page[(*physical & ((1u << page_shift) - 1)) / 4];
}

std::vector<address_count> block_tally::per_address() const {
    // Blocks can overlap, as when a jump enters the middle of one already counted, so entries are
    // summed per address; the map also keeps the result sorted.
    std::map<uint32_t, uint64_t> counts;
    auto spread = [&counts](uint32_t address, uint32_t size, uint64_t entries) {
        for (uint32_t offset = 0; offset < size; offset += 4)
            counts[address + offset] += entries;
    };
    for (const std::unique_ptr<slot[]>& page : pages_)
        if (page)
            for (uint32_t i = 0; i < slots_per_page; ++i)
                if (page[i].entries != 0)
                    spread(page[i].address, page[i].size, page[i].entries);
    for (const auto& [block, entries] : others_)
        spread(block.first, block.second, entries);
    std::vector<address_count> out;
    out.reserve(counts.size());
    for (const auto& [address, executed] : counts)
        out.push_back({address, executed});
    return out;
}

executed_counter::executed_counter(const board_config& config)
    : from_(config.count_from), until_(config.count_until),
      window_(config.count_from == 0 ? window::open : window::before) {
    if (config.count_executed)
        tally_.emplace(config.ram_size);
}

void executed_counter::count_in_window(uint32_t address, uint32_t size) {
    // The window moves before counting, so the block at from_ is counted and the one at until_ is
    // not. Once closed it stays closed.
    if (window_ == window::before && address == from_)
        window_ = window::open;
    else if (window_ == window::open && until_ != 0 && address == until_)
        window_ = window::closed;
    if (window_ == window::open)
        tally_->add(address, size);
}

} // namespace brimlet::board
