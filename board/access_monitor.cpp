// A memory hook sees lwl/lwr as a byte load at the address and then a load
// of the whole aligned word, and swl/swr as one byte store per byte they
// change, swl's going downwards from the address.  Neither is what the
// instruction takes or changes, so the watch records the bytes the
// architecture says (mips_decode.h) and the guard, which only asks whether
// an access stays inside its regions, checks what Unicorn shows.
#include "board/access_monitor.h"

#include <utility>

#include "board/board.h"
#include "board/mips_decode.h"
#include "console/uart.h"
#include "loader/lzma_binding.h"

namespace brimlet::board {

guard_regions board::default_guard_regions() const {
    const uint32_t state = state_area();
    const uint32_t stack = stack_top();
    const address_range relocation_source{kernel_load_address,
                                          kernel_load_address + (state - link_address)};
    const address_range moved_image{link_address, stack};
    const address_range workspace{stack, stack + 4 * probability_cells(8, 4)};
    const address_range output_window{kernel_load_address, link_address};
    const address_range copy_and_state{link_address, state + state_area_size};
    const address_range loader_stack{state + state_area_size, stack};
    const address_range lsr{uart_lsr, uart_lsr + 4};
    const address_range thr{uart_thr, uart_thr + 4};
    guard_regions regions;
    regions.reads = {relocation_source, moved_image, workspace, output_window, lsr};
    regions.writes = {copy_and_state, loader_stack, workspace, output_window, thr};
    return regions;
}

access_monitor::access_monitor(const board_config& config, boot_report& report, guard_regions guard,
                               guest_ram ram, const current_block& block)
    : config_(config), report_(report), records_(config, report), guard_(std::move(guard)), ram_(ram),
      block_(block) {}

void access_monitor::see(uint32_t address, uint32_t size, bool write, uint32_t value, bool kernel_running) {
    block_accesses_.push_back({address, size, write});
    if (!config_.watches.empty())
        watch(address, size, write, value);
    if (config_.guard_memory && !kernel_running)
        check_guard(address, size, write);
}

void access_monitor::check_guard(uint32_t address, uint32_t size, bool write) {
    const std::vector<address_range>& allowed = write ? guard_.writes : guard_.reads;
    for (const address_range& range : allowed)
        if (range.holds(address, size))
            return;
    const uint32_t pc = pc_of_access(block_accesses_.size() - 1);
    records_.keep(report_.violations, guard_violation{pc, address, size, write});
}

bool access_monitor::watched(uint32_t begin, uint32_t end, bool write) const {
    for (const access_watch& w : config_.watches)
        if ((write ? w.stores : w.loads) && begin < w.range.end && w.range.begin < end)
            return true;
    return false;
}

// Records the latest access if it reaches a watched range, as the bytes
// its instruction takes or changes: the second access of a lwl/lwr (the
// aligned word) is not one, and the later bytes of a swl/swr fill in the
// record its first byte opened.
void access_monitor::watch(uint32_t address, uint32_t size, bool write, uint32_t value) {
    // Whatever an instruction reaches lies in the aligned word of the
    // accesses Unicorn shows for it; finding the pc costs a walk over the
    // block, so only accesses near a watched range are looked at.
    const uint32_t word_begin = address & ~3u;
    const uint32_t word_end = word_begin + ((address - word_begin + size + 3) & ~3u);
    if (!watched(word_begin, word_end, write))
        return;
    const size_t index = block_accesses_.size() - 1;
    const uint32_t pc = pc_of_access(index);
    const bool partial = mips::partial_word_of(ram_.word(pc)) != mips::partial_word::none;
    if (same_instruction_as_before(index, pc) && partial) {
        if (write)
            add_to_partial_store(address, value);
        return;
    }
    open_partial_store_.reset();
    const watched_access record = record_of(pc, address, size, write, value);
    if (!watched(record.address, record.end(), write))
        return;
    if (write && partial && records_.has_room(report_.watched_accesses))
        open_partial_store_ = report_.watched_accesses.size();
    records_.keep(report_.watched_accesses, record);
}

// Whether the access at index continues the instruction of the block's
// previous access near a watched range; it becomes that access.
bool access_monitor::same_instruction_as_before(size_t index, uint32_t pc) {
    const bool same = near_access_ && *near_access_ + 1 == index && near_access_pc_ == pc;
    near_access_ = index;
    near_access_pc_ = pc;
    return same;
}

// A later byte of a swl/swr whose first byte opened a record.
void access_monitor::add_to_partial_store(uint32_t address, uint32_t value) {
    if (!open_partial_store_)
        return;
    watched_access& record = report_.watched_accesses[*open_partial_store_];
    record.value |= (value & 0xFF) << (8 * (address - record.address));
}

// The record of the instruction at pc, from its first access as Unicorn
// shows it.
watched_access access_monitor::record_of(uint32_t pc, uint32_t address, uint32_t size, bool write,
                                         uint32_t value) const {
    const mips::partial_word part = mips::partial_word_of(ram_.word(pc));
    watched_access record;
    record.instructions = block_.instructions_at(pc);
    record.pc = pc;
    record.store = write;
    if (part == mips::partial_word::none) {
        record.address = address;
        record.size = size;
    } else {
        record.address = mips::partial_word_begin(part, address);
        record.size = mips::partial_word_size(part, address);
    }
    if (!write)
        record.value = ram_.read(record.address, record.size);
    else if (part == mips::partial_word::none)
        record.value = size == 4 ? value : value & ((1u << (8 * size)) - 1);
    else
        record.value = (value & 0xFF) << (8 * (address - record.address));
    return record;
}

// PC in a memory hook is only as exact as Unicorn last stored it (often the
// block's start).  A block runs straight through, each load or store once
// and in order, so the accesses seen since the block began map onto its
// load and store instructions one by one.
uint32_t access_monitor::pc_of_access(size_t index) const {
    size_t next = 0; // first access not yet matched to an instruction
    for (uint32_t offset = 0; offset < block_.size && next < block_accesses_.size(); offset += 4) {
        const uint32_t pc = block_.address + offset;
        size_t taken = 0;
        switch (mips::memory_access_of(ram_.word(pc))) {
        case mips::memory_access::none: break;
        case mips::memory_access::one: taken = 1; break;
        case mips::memory_access::load_pair: taken = 2; break;
        case mips::memory_access::store_bytes:
            // The first byte is at the instruction's address, which tells
            // how many follow.
            taken = mips::partial_word_size(mips::partial_word_of(ram_.word(pc)), block_accesses_[next].address);
            break;
        }
        if (index < next + taken)
            return pc;
        next += taken;
    }
    return block_.address;
}

} // namespace brimlet::board
