/*
 * The test kernel's layout: 1,024 zero bytes (no-ops), the jump to its
 * entry code at 0x400, then a header the pad tool reads and patches; its
 * stack lies directly behind its last byte.  Read by the C preprocessor
 * for its entry code and link script, and by the host tools and tests.
 */
#ifndef BRIMLET_TKERNEL_LAYOUT_H
#define BRIMLET_TKERNEL_LAYOUT_H

/* The stack behind the last byte, rounded to this step. */
#define TKERNEL_STACK_SIZE 1024
#define TKERNEL_STACK_ALIGN 8

/* The head: where the jump stands, then the header's words and its end. */
#define TKERNEL_ENTRY_JUMP_OFFSET 0x400
#define TKERNEL_MAGIC_OFFSET 0x408
#define TKERNEL_LENGTH_OFFSET 0x40C
#define TKERNEL_HEADER_END 0x410
#define TKERNEL_MAGIC 0x6E726B74 /* "tkrn" in memory order */

#if !defined(__ASSEMBLER__) && !defined(LINKER_SCRIPT)

#include <stdint.h>

namespace brimlet {

constexpr uint32_t tkernel_entry_jump_offset = TKERNEL_ENTRY_JUMP_OFFSET;
constexpr uint32_t tkernel_magic_offset = TKERNEL_MAGIC_OFFSET;
static_assert(tkernel_magic_offset == tkernel_entry_jump_offset + 8, "header after the jump and its delay slot");
constexpr uint32_t tkernel_length_offset = TKERNEL_LENGTH_OFFSET;
static_assert(tkernel_length_offset == tkernel_magic_offset + 4, "length word after the magic");
constexpr uint32_t tkernel_header_end = TKERNEL_HEADER_END;
static_assert(tkernel_header_end == tkernel_length_offset + 4, "header ends after the length word");
constexpr uint32_t tkernel_magic = TKERNEL_MAGIC;

} // namespace brimlet

#endif
#endif
