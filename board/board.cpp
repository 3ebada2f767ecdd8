// The board's RAM and the boot monitor's part: loading an ELF image into
// RAM.  A boot itself is a boot_run (boot_run.h).
#include "board/board.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "board/board_impl.h"
#include "board/boot_run.h"
#include "board/cp0_cache_candidates.h"
#include "board/elf_image.h"
#include "board/physical.h"
#include "host/error.h"
#include "host/files.h"

namespace brimlet::board {

namespace {

void check_ram_size(uint32_t ram_size) {
    // Unicorn maps memory in whole 4 KiB pages, so 0x1800 bytes is refused while 0x2000 passes
    // this test.
    if (ram_size == 0 || ram_size % page_size != 0 || ram_size > ram_limit) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "RAM size %u: must be a non-zero multiple of 4 KiB, at most %u bytes", ram_size,
                      ram_limit);
        throw host::error(text);
    }
}

// Every segment is checked before any is written, so a refused file leaves
// RAM as it was.
void check_segments_fit(const elf_image& image, uint32_t ram_size, const std::string& name) {
    for (const elf_segment& segment : image.segments) {
        const std::optional<uint32_t> physical = physical_address(segment.physical_address);
        // Written as a subtraction because physical address plus size could wrap in 32 bits. With
        // 0x1000000 bytes of RAM, a segment at 0xfff000 may take up to 0x1000 bytes.
        if (!physical || *physical > ram_size || segment.memory_size > ram_size - *physical) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "segment at 0x%08x (0x%x bytes) lies outside the board's RAM (%u bytes)",
                          segment.physical_address, segment.memory_size, ram_size);
            throw host::error(name + ": " + text);
        }
    }
}

// The segment that holds e_entry: the loader's, whose p_filesz is the raw
// image; the first one if none does.
const elf_segment& entry_segment(const elf_image& image) {
    const elf_segment* found = &image.segments.front();
    // The unsigned difference tests both ends at once: for a segment at 0x80001000, an entry of
    // 0x80000ffc gives 0xfffffffc, which is not below its size. The loop runs on after a match, so
    // the last of several matching segments wins.
    for (const elf_segment& segment : image.segments)
        if (image.entry - segment.virtual_address < segment.memory_size)
            found = &segment;
    return *found;
}

} // namespace

uint8_t* board::impl::ram_at(uint32_t address, uint32_t length) const {
    const std::optional<uint32_t> physical = physical_address(address);
    // The first comparison keeps the subtraction from wrapping. An empty range exactly at the end
    // of RAM is accepted.
    if (!physical || *physical > config.ram_size || length > config.ram_size - *physical) {
        char text[96];
        std::snprintf(text, sizeof text, "RAM access 0x%08x..+0x%x outside the board's %u bytes of RAM",
                      address, length, config.ram_size);
        throw host::error(text);
    }
    return ram + *physical;
}

board::board(const board_config& config) : impl_(std::make_unique<impl>()) {
    check_ram_size(config.ram_size);
    impl_->config = config;
    // Anonymous pages: zero, and only touched pages cost host memory.
    void* ram = mmap(nullptr, config.ram_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    // A constructor that throws never runs ~board, and at this point there is no mapping to
    // release.
    if (ram == MAP_FAILED)
        throw host::error("cannot allocate " + std::to_string(config.ram_size) + " bytes of RAM");
    impl_->ram = static_cast<uint8_t*>(ram);
}

// Unmaps by the stored size, so config.ram_size must stay what it was when the constructor mapped
// the RAM.
board::~board() { munmap(impl_->ram, impl_->config.ram_size); }

void board::load_elf_file(const std::string& path) {
    load_elf(host::read_whole_file(path, "image file"), path);
}

void board::load_elf(const std::vector<uint8_t>& bytes) { load_elf(bytes, "image"); }

void board::load_elf(const std::vector<uint8_t>& bytes, const std::string& name) {
    // Parsing and checking both come before the first change, so when either throws, the
    // previously loaded image's entry and layout also remain in force.
    const elf_image image = parse_elf(bytes, name);
    check_segments_fit(image, impl_->config.ram_size, name);
    for (const elf_segment& segment : image.segments) {
        uint8_t* to = impl_->ram_at(segment.physical_address, segment.memory_size);
        std::memcpy(to, segment.bytes.data(), segment.bytes.size());
        // RAM may still hold an earlier image or what a boot left, so the part beyond the file's
        // bytes has to be cleared: 0x300 file bytes in a 0x500-byte segment leave 0x200 to zero.
        std::memset(to + segment.bytes.size(), 0, segment.memory_size - segment.bytes.size());
    }
    // Only the segment with the entry sets the base and sizes below; the layout getters and the
    // default guard regions follow from its raw size.
    const elf_segment& loader = entry_segment(image);
    impl_->loaded = true;
    impl_->entry = image.entry;
    impl_->segment_base = loader.virtual_address;
    impl_->segment_memory_size = loader.memory_size;
    impl_->raw_size = static_cast<uint32_t>(loader.bytes.size());
    impl_->cp0_cache_candidates = find_cp0_cache_candidates(image);
}

uint32_t board::entry() const { return impl_->entry; }
uint32_t board::raw_image_size() const { return impl_->raw_size; }
uint32_t board::image_end() const { return impl_->image_end(); }
// State area and stack top are computed from the raw image's end on each call, so they move when
// another image is loaded.
uint32_t board::state_area() const { return state_area_for(image_end()); }
uint32_t board::stack_top() const { return stack_top_for(image_end()); }

void board::add_milestone(uint32_t address) { impl_->milestones.push_back(address); }

void board::set_wire_listener(std::function<void(uint8_t)> listener) {
    impl_->wire_listener = std::move(listener);
}

// Regions set here outlast a later load_elf, while the default ones are derived afresh from the
// image loaded at each boot.
void board::set_guard_regions(const guard_regions& regions) { impl_->guard = regions; }

void board::check_ram_range(uint32_t address, uint32_t length) const { impl_->ram_at(address, length); }

std::vector<uint8_t> board::read(uint32_t address, uint32_t length) const {
    const uint8_t* from = impl_->ram_at(address, length);
    return std::vector<uint8_t>(from, from + length);
}

void board::write(uint32_t address, const std::vector<uint8_t>& bytes) {
    uint8_t* to = impl_->ram_at(address, static_cast<uint32_t>(bytes.size()));
    std::memcpy(to, bytes.data(), bytes.size());
}

uint32_t board::read_word(uint32_t address) const {
    uint32_t word;
    // memcpy lets the address be unaligned. The bytes are taken in host order, which equals the
    // board's little-endian order on a little-endian host.
    std::memcpy(&word, impl_->ram_at(address, 4), 4);
    return word;
}

void board::write_word(uint32_t address, uint32_t value) {
    std::memcpy(impl_->ram_at(address, 4), &value, 4);
}

boot_report board::boot(const uint32_t args[4]) {
    if (!impl_->loaded)
        throw host::error("boot: no image loaded");
    boot_report report;
    const auto start = std::chrono::steady_clock::now();
    {
        // This scope destroys the boot_run before the clock is read again, so wall_seconds
        // includes its setup and teardown.
        guard_regions guard;
        // Regions set by the caller replace the derived ones entirely; without guard_memory the
        // lists stay empty.
        if (impl_->config.guard_memory)
            guard = impl_->guard ? *impl_->guard : default_guard_regions();
        boot_run run(*impl_, report, std::move(guard));
        run.run(args);
    }
    report.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

} // namespace brimlet::board
