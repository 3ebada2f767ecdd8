/*
 * The loader's memory map: its fixed addresses and sizes, the limits the
 * image build keeps to, and the rules by which an image's link-time
 * addresses follow from its length.
 *
 * It is read by the C preprocessor for the start-up assembly and the link
 * scripts, by the freestanding loader, and by the host tools (image build,
 * emulated board, tests), so the first block is plain macros and the C++
 * part builds on it.
 */
#ifndef BRIMLET_BOOT_LAYOUT_H
#define BRIMLET_BOOT_LAYOUT_H

/* Where the boot monitor loads and enters the image; where the kernel goes. */
#define KERNEL_LOAD_ADDRESS 0x80001000
/* Where the loader is linked and where startup moves it. */
#define LINK_ADDRESS 0x82000000
/* Line step of both cache loops; never read from the processor. */
#define CACHE_LINE_SIZE 32

/* Room behind the image that the relocation copies along. */
#define IMAGE_RESERVE_SIZE 0x80000
#define STATE_AREA_SIZE 32
#define LOADER_STACK_SIZE 8192
/* o32: the caller's save area for a0..a3, above the initial sp. */
#define ARGUMENT_SAVE_AREA_SIZE 16

#if !defined(__ASSEMBLER__) && !defined(LINKER_SCRIPT)

#include <stdint.h>

namespace brimlet {

constexpr uint32_t kernel_load_address = KERNEL_LOAD_ADDRESS;
constexpr uint32_t link_address = LINK_ADDRESS;
constexpr uint32_t cache_line_size = CACHE_LINE_SIZE;

constexpr uint32_t image_reserve_size = IMAGE_RESERVE_SIZE;
constexpr uint32_t state_area_size = STATE_AREA_SIZE;
constexpr uint32_t loader_stack_size = LOADER_STACK_SIZE;
constexpr uint32_t argument_save_area_size = ARGUMENT_SAVE_AREA_SIZE;

/* The kernel and the loaded image must both end at or below link_address. */
constexpr uint32_t max_kernel_size = LINK_ADDRESS - KERNEL_LOAD_ADDRESS;
constexpr uint32_t max_raw_image_size = LINK_ADDRESS - KERNEL_LOAD_ADDRESS;
static_assert(max_kernel_size == 33550336, "kernel room between load and link address");

/* Link-time layout rules, for tools and tests that derive an image's map. */
constexpr uint32_t round_up(uint32_t value, uint32_t step) {
    return (value + step - 1) & ~(step - 1);
}
constexpr uint32_t state_area_for(uint32_t image_end) {
    return round_up(image_end, CACHE_LINE_SIZE) + IMAGE_RESERVE_SIZE;
}
constexpr uint32_t stack_top_for(uint32_t image_end) {
    return state_area_for(image_end) + STATE_AREA_SIZE + LOADER_STACK_SIZE;
}
static_assert(state_area_for(0x8273FEAA) == 0x827BFEC0, "rounding of a ragged image end");
static_assert(state_area_for(0x82740000) == 0x827C0000, "aligned image end");
static_assert(state_area_for(0x82740001) == 0x827C0020, "one past aligned image end");
static_assert(stack_top_for(0x8273FEAA) == 0x827C1EE0, "stack above the state area");

} // namespace brimlet

#endif
#endif
