/*
 * Grows a test kernel to a requested size with made-up MIPS machine words. pad_kernel checks the
 * input through header_length, has kernel_like_generator build the filler, writes its words out as
 * little-endian bytes and then updates the length word in the header. The generator appends whole
 * chunks to one vector until there are enough words and cuts the surplus. Functions already built
 * feed later calls and pointer tables, and earlier words feed the repeats. The chunks share one
 * random source, so adding, removing or reordering a draw changes the filler after it for the same
 * seed.
 */
#include "tkernel/pad.h"

#include <algorithm>
#include <string>

#include "boot/layout.h"
#include "console/uart.h"
#include "host/little_endian.h"
#include "host/random.h"
#include "tkernel/layout.h"
#include "tkernel/report.h"

namespace brimlet::tkernel {

namespace {

// Register numbers, common ones repeated so they come up as often as in
// compiled code.
const uint32_t zero = 0, v0 = 2, a0 = 4, a1 = 5, s0 = 16, sp = 29, ra = 31;
// Registers 26 to 31 are left out, so a random pick never lands on sp or ra; those turn up only
// where an idiom names them.
const uint32_t common_registers[] = {2, 2, 2, 3, 4, 4, 4, 5, 5, 6, 7, 8, 9, 10, 11, 12,
                                     16, 16, 16, 17, 17, 18, 18, 19, 20, 21, 22, 23, 24, 25};
// Upper halves of addresses a kernel forms with lui: its own code and data,
// the uncached window, device registers, the boot vector.
constexpr uint32_t kernel_high = kernel_load_address >> 16, uart_high = uart_base >> 16;
const uint32_t address_highs[] = {kernel_high,     kernel_high + 1, kernel_high + 2, kernel_high + 4,
                                  kernel_high + 6, kernel_high + 8, kernel_high + 10, kernel_high + 12,
                                  0xa000,          uart_high,       uart_high + 0x10, 0xbfc0};
// Used with addiu, which sign-extends: 0xffff adds -1, 0xfffc adds -4.
const uint32_t small_immediates[] = {1, 1, 1, 2, 4, 8, 16, 24, 32, 0xffff, 0xffff, 0xfffe,
                                     0xfffc, 0xfff0, 0x3f, 0xff, 0xfff};
// andi and ori zero-extend, so 0xffff here stands for the whole low half.
const uint32_t logic_masks[] = {1, 3, 7, 0xf, 0x1f, 0xff, 0xffff, 0x80, 0x100, 0x8000};
const char* const message_words[] = {
    "error",  "failed", "device",   "memory", "invalid", "unable to ", "%s: ",      "%d\n",
    "irq",    "reset",  "clock",    "driver", "timeout", "buffer",     "kernel",    "mount",
    "network", "interface", "register", "<6>", "<3>",    "0x%08x",     "enable",    "disable"};

// Nothing is masked: registers and shamt must be below 32 and funct below 64, or they spill into
// the neighbouring field.
uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t shamt, uint32_t funct) {
    return rs << 21 | rt << 16 | rd << 11 | shamt << 6 | funct;
}
// Masking the immediate lets callers pass a negated unsigned value: -24 arrives as 0xffffffe8 and
// is stored as 0xffe8.
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t immediate) {
    return op << 26 | rs << 21 | rt << 16 | (immediate & 0xffff);
}

enum : uint32_t {
    op_regimm = 0x01, op_jal = 0x03, op_beq = 0x04, op_bne = 0x05, op_addiu = 0x09,
    op_sltiu = 0x0b, op_andi = 0x0c, op_ori = 0x0d, op_lui = 0x0f, op_lb = 0x20, op_lw = 0x23,
    op_lbu = 0x24, op_lhu = 0x25, op_sb = 0x28, op_sh = 0x29, op_sw = 0x2b,
};
enum : uint32_t {
    fn_sll = 0x00, fn_srl = 0x02, fn_sra = 0x03, fn_jr = 0x08, fn_jalr = 0x09, fn_addu = 0x21,
    fn_subu = 0x23, fn_and = 0x24, fn_or = 0x25, fn_xor = 0x26, fn_slt = 0x2a, fn_sltu = 0x2b,
};
const uint32_t arithmetic_functs[] = {fn_addu, fn_addu, fn_addu, fn_subu, fn_and, fn_or,
                                      fn_or,   fn_xor,  fn_slt,  fn_sltu, fn_sltu};
// Repeats act as weights: 7 of the 13 entries move whole words.
const uint32_t load_store_ops[] = {op_lw, op_lw, op_lw, op_lw, op_sw, op_sw, op_sw,
                                   op_lbu, op_lbu, op_sb, op_lhu, op_sh, op_lb};

// Builds the padding as a sequence of words: functions made of compiler-
// like idioms, with string tables, pointer tables, zero stretches and
// repeated blocks between them, much as a kernel image mixes text and data.
class kernel_like_generator {
public:
    kernel_like_generator(uint32_t start_offset, uint64_t seed)
        : start_offset_(start_offset), random_(seed) {}

    // One call per generator: hands over what it built.
    std::vector<uint32_t> take_words(uint32_t count) {
        // Every kind of chunk adds at least one word, so the loop ends; a count of 0 builds
        // nothing.
        while (out_.size() < count)
            add_chunk();
        // The last chunk may be cut anywhere, even inside a function. As count only decides where
        // to stop, a longer padding with the same seed and start offset begins with the words of a
        // shorter one.
        out_.resize(count);
        return std::move(out_);
    }

private:
    // Where the next word will sit in the loaded image: with a start offset of 0x410 and 4 words
    // built, kernel_load_address + 0x420.
    uint32_t address_of_next_word() const {
        return kernel_load_address + start_offset_ + 4 * static_cast<uint32_t>(out_.size());
    }

    void add_chunk() {
        // Of 100 chunks about 84 are functions, 5 string tables, 4 pointer tables, 3 zero
        // stretches and 4 repeats. The shares count chunks, not bytes.
        const uint32_t roll = random_.below(100);
        if (roll < 84)
            add_function();
        else if (roll < 89)
            add_strings();
        else if (roll < 93)
            add_pointer_table();
        else if (roll < 96)
            add_zero_stretch();
        else
            add_repeat();
    }

    uint32_t working_register() { return working_set_[random_.below(working_set_size_)]; }

    // Limits a function to a handful of registers, so its words resemble each other. Picks may
    // repeat. The upper bound of 8 must not exceed the size of working_set_.
    void choose_working_set() {
        working_set_size_ = random_.between(4, 8);
        for (uint32_t i = 0; i < working_set_size_; ++i)
            working_set_[i] = random_.pick(common_registers);
    }

    void add_function() {
        choose_working_set();
        // Recorded before the body, so the function can call itself and call_target has an entry
        // to choose from.
        functions_.push_back(address_of_next_word());
        const uint32_t frame = 8 * random_.between(3, 9);
        // Keeps the save slots inside the frame: 24 bytes give 24 / 4 - 2 = 4, so at most 3
        // registers, stored at 16, 12 and 8 below ra at 20.
        const uint32_t saved = random_.below(std::min<uint32_t>(frame / 4 - 2, 5));
        out_.push_back(i_type(op_addiu, sp, sp, -frame));
        out_.push_back(i_type(op_sw, sp, ra, frame - 4));
        for (uint32_t i = 0; i < saved; ++i)
            out_.push_back(i_type(op_sw, sp, s0 + i, frame - 8 - 4 * i));
        const uint32_t statements = random_.between(3, 40);
        for (uint32_t i = 0; i < statements; ++i)
            add_statement();
        out_.push_back(i_type(op_lw, sp, ra, frame - 4));
        for (uint32_t i = 0; i < saved; ++i)
            out_.push_back(i_type(op_lw, sp, s0 + i, frame - 8 - 4 * i));
        out_.push_back(r_type(ra, zero, zero, 0, fn_jr));
        // Stands in the delay slot of jr, so it still runs before control reaches the caller.
        out_.push_back(i_type(op_addiu, sp, sp, frame));
    }

    // Multiples of 4 are aligned for byte, halfword and word accesses alike. The usual range ends
    // at 92, the wider one at 4092.
    uint32_t memory_offset() {
        return random_.one_in(3) ? 4 * random_.below(1024) : 4 * random_.below(24);
    }

    // Memory accesses and arithmetic own two of the ten rolls each, the other idioms one each.
    void add_statement() {
        const uint32_t r = working_register(), s = working_register(), t = working_register();
        switch (random_.below(10)) {
        case 0: // read-modify-write of a field
            out_.push_back(i_type(op_lw, s, r, memory_offset()));
            out_.push_back(i_type(op_addiu, r, r, random_.pick(small_immediates)));
            out_.push_back(i_type(op_sw, s, r, memory_offset()));
            break;
        case 1: // call with arguments moved into place, delay slot filled or not
            out_.push_back(r_type(s, zero, a0, 0, fn_addu));
            // jal holds the target's word index in 26 bits: 0x80001000 becomes 0x400, giving the
            // word 0x0c000400. The processor takes the top four address bits from the delay slot's
            // own address.
            out_.push_back(i_type(op_jal, 0, 0, 0) | (call_target() >> 2 & 0x3ffffff));
            out_.push_back(random_.one_in(2) ? 0 : r_type(t, zero, a1, 0, fn_addu));
            out_.push_back(r_type(v0, zero, r, 0, fn_addu));
            break;
        case 2: // test and branch
            // The offset counts words from the delay slot, so 2 skips the one instruction after
            // it, and these branches only go forward.
            out_.push_back(i_type(random_.one_in(2) ? op_beq : op_bne, r, random_.one_in(2) ? zero : s,
                                  random_.between(2, 40)));
            out_.push_back(random_.one_in(3) ? i_type(op_addiu, zero, v0, random_.pick(small_immediates)) : 0);
            break;
        case 3: // address of a global
            out_.push_back(i_type(op_lui, zero, r, random_.pick(address_highs)));
            // The low half runs up to 0xfffc; from 0x8000 on the processor reads it as negative,
            // reaching below the address lui formed.
            out_.push_back(i_type(random_.one_in(2) ? op_addiu : op_lw, r, random_.one_in(2) ? r : s,
                                  4 * random_.below(0x4000)));
            break;
        case 4:
        case 5:
            out_.push_back(i_type(random_.pick(load_store_ops), r, s, memory_offset()));
            break;
        case 6:
        case 7:
            out_.push_back(r_type(r, s, t, 0, random_.pick(arithmetic_functs)));
            break;
        case 8: // shifts, masks and constants
            // The nested odds come out even: a third constants, a third shifts, a third masks.
            // sra, sll and srl share the shifts evenly too.
            if (random_.one_in(3))
                out_.push_back(i_type(op_ori, zero, t, random_.below(0x10000)));
            else if (random_.one_in(2))
                out_.push_back(r_type(zero, s, t, random_.between(1, 31),
                                      random_.one_in(3) ? fn_sra : random_.one_in(2) ? fn_sll : fn_srl));
            else
                out_.push_back(i_type(random_.one_in(3) ? op_ori : op_andi, s, t, random_.pick(logic_masks)));
            break;
        default: // compare, or an indirect call
            if (random_.one_in(4)) {
                out_.push_back(r_type(25, zero, ra, 0, fn_jalr));
                out_.push_back(0);
            } else {
                // With op_regimm the second register field selects the branch, 0 for bltz and 1
                // for bgez; with sltiu it is the destination register.
                out_.push_back(i_type(random_.one_in(2) ? op_sltiu : op_regimm, r, random_.below(2),
                                      random_.between(1, 64)));
            }
            break;
        }
    }

    // Calls go to a few popular functions far more often than to the rest.
    uint32_t call_target() {
        if (functions_.empty())
            return kernel_load_address;
        // The popular ones are the first 32 built. With 320 functions they get half the calls
        // outright and a tenth of the other half, 55 percent together.
        const uint32_t popular = std::min<uint32_t>(static_cast<uint32_t>(functions_.size()), 32);
        if (random_.one_in(2))
            return functions_[random_.below(popular)];
        return functions_[random_.below(static_cast<uint32_t>(functions_.size()))];
    }

    void add_strings() {
        std::string text;
        const uint32_t count = random_.between(2, 12);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t parts = random_.between(1, 4);
            for (uint32_t p = 0; p < parts; ++p)
                text += message_words[random_.below(std::size(message_words))] + std::string(p + 1 < parts ? " " : "");
            text.push_back('\0');
        }
        // Fills up the last word with zeros, 13 bytes becoming 16, because the loop below reads
        // four bytes at a time.
        text.resize((text.size() + 3) / 4 * 4, '\0');
        for (size_t i = 0; i < text.size(); i += 4)
            out_.push_back(static_cast<uint8_t>(text[i]) | static_cast<uint8_t>(text[i + 1]) << 8 |
                           static_cast<uint8_t>(text[i + 2]) << 16 |
                           static_cast<uint32_t>(static_cast<uint8_t>(text[i + 3])) << 24);
    }

    void add_pointer_table() {
        // The table starts at a function, then climbs in word-aligned steps, so neighbouring
        // entries mostly share their upper bytes but need not be function starts.
        uint32_t pointer = functions_.empty() ? kernel_load_address : call_target();
        const uint32_t count = random_.between(4, 64);
        for (uint32_t i = 0; i < count; ++i) {
            out_.push_back(pointer);
            pointer += 4 * random_.between(1, 64);
        }
    }

    void add_zero_stretch() {
        // One stretch in eight is 1 to 4 KiB long, the others 16 to 256 bytes.
        const uint32_t count = random_.one_in(8) ? random_.between(256, 1024) : random_.between(4, 64);
        out_.insert(out_.end(), count, 0);
    }

    // A block seen before comes again with a few words changed, like
    // inlined helpers and macro-expanded code.
    void add_repeat() {
        if (out_.size() < 64)
            return add_function();
        const uint32_t count = random_.between(8, 64);
        // The source block lies wholly in the words present on entry: with 100 words and a count
        // of 20, from is at most 79 and the last word read is 98. It is an index because push_back
        // may move the storage.
        const uint32_t from = random_.below(static_cast<uint32_t>(out_.size()) - count);
        for (uint32_t i = 0; i < count; ++i)
            out_.push_back(random_.one_in(8) ? i_type(op_addiu, working_register(), working_register(),
                                                      random_.pick(small_immediates))
                                             : out_[from + i]);
    }

    const uint32_t start_offset_;
    host::random_source random_;
    std::vector<uint32_t> out_;
    // Start addresses in the order built. Entries are only appended, so call_target's favourites
    // keep their places.
    std::vector<uint32_t> functions_;
    uint32_t working_set_[8] = {};
    uint32_t working_set_size_ = 0;
};

std::string size_text(uint64_t size) { return std::to_string(size) + " bytes"; }

} // namespace

std::vector<uint8_t> pad_kernel(const std::vector<uint8_t>& kernel, uint64_t size, uint64_t seed) {
    // Also establishes that the header is there to be patched below and that length is the input's
    // real size, where the padding starts.
    const uint32_t length = header_length(kernel);
    if (size < length)
        throw host::error("size " + size_text(size) + " is smaller than the kernel itself (" +
                          size_text(length) + ")");
    if (size > max_kernel_size)
        throw host::error("size " + size_text(size) + " exceeds the largest kernel the loader can "
                          "carry (" + size_text(max_kernel_size) + ")");

    std::vector<uint8_t> padded(kernel);
    padded.reserve(size);
    kernel_like_generator generator(length, seed);
    // Rounds up to whole words and stops at size: 5 missing bytes take 2 words, the second giving
    // only its lowest byte.
    for (uint32_t word : generator.take_words(static_cast<uint32_t>((size - length + 3) / 4)))
        for (int byte = 0; byte < 4 && padded.size() < size; ++byte)
            padded.push_back(static_cast<uint8_t>(word >> (8 * byte)));
    // With the new length in place the result passes header_length itself and can be padded again.
    host::set_le32_at(padded, tkernel_length_offset, static_cast<uint32_t>(size));
    return padded;
}

} // namespace brimlet::tkernel
