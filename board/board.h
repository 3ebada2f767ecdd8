// The emulated MT7621 board: a MIPS32r2 little-endian CPU on Unicorn, RAM
// from physical 0, the UART's THR/LSR pair, and an ELF loader that behaves
// like the boot monitor (segments to their addresses, enter at e_entry with
// a0..a3 and a chosen Status).  It watches a boot from the outside and
// reports how it ended.
#ifndef BRIMLET_BOARD_BOARD_H
#define BRIMLET_BOARD_BOARD_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/config.h"
#include "board/report.h"
#include "host/error.h"

namespace brimlet::board {

class board {
public:
    explicit board(const board_config& config = {});
    ~board();
    board(const board&) = delete;
    board& operator=(const board&) = delete;

    // The boot monitor's part: load an ELF image (file or bytes) and note its
    // entry and its raw image length (p_filesz of the loadable segment).
    void load_elf_file(const std::string& path);
    void load_elf(const std::vector<uint8_t>& bytes);

    // Name of the image in error messages of load_elf.
    void load_elf(const std::vector<uint8_t>& bytes, const std::string& name);

    // Boot: enter at e_entry with a0..a3, run until the boot ends.  RAM
    // keeps what the boot left, so a later boot starts from it (as a warm
    // restart would).
    boot_report boot(const uint32_t args[4]);

    // Reports the instruction count at the first arrival at address.
    void add_milestone(uint32_t address);
    // Called with each byte as it goes on the wire (a streaming console).
    void set_wire_listener(std::function<void(uint8_t)> listener);

    // guard_memory's regions: derived from the loaded image unless set.
    guard_regions default_guard_regions() const;
    void set_guard_regions(const guard_regions& regions);

    // RAM access by KSEG0/KSEG1 virtual or physical address; throws
    // host::error for a range outside RAM.  check_ram_range only checks.
    void check_ram_range(uint32_t address, uint32_t length) const;
    std::vector<uint8_t> read(uint32_t address, uint32_t length) const;
    void write(uint32_t address, const std::vector<uint8_t>& bytes);
    uint32_t read_word(uint32_t address) const;
    void write_word(uint32_t address, uint32_t value);

    // Layout of the loaded image as the link derives it.
    uint32_t entry() const;
    uint32_t raw_image_size() const;
    uint32_t image_end() const;  // link_address + raw_image_size()
    uint32_t state_area() const;
    uint32_t stack_top() const;

    // The board's state; opaque, defined in board_impl.h.
    struct impl;

private:
    std::unique_ptr<impl> impl_;
};

} // namespace brimlet::board

#endif
