// The bench's reference decoder on the board: the LZMA SDK's one-call
// LzmaDecode over the image's stream, in a program linked and started like
// the loader (startup relocates it and jumps here), so the instructions
// between entering LzmaDecode and arriving at decode_finished compare
// directly with the loader's decoding phase.  Never part of LOADER_OBJS.
#include "boot/loader_state.h"
#include "loader/stream_header.h"

#include "LzmaDec.h"

#include <stddef.h>

using namespace brimlet;

static_assert(sizeof(CLzmaProb) == sizeof(uint32_t), "same 32-bit cells as the loader");

extern "C" {

// Halts with the outcome in a0..a2 for the board's report: the SDK's
// result code, the bytes it wrote and its finishing status.
__attribute__((noinline, noreturn)) void decode_finished(uint32_t result, uint32_t written,
                                                         uint32_t status) {
    register uint32_t a0 asm("$4") = result;
    register uint32_t a1 asm("$5") = written;
    register uint32_t a2 asm("$6") = status;
    asm volatile(".set push\n\t"
                 ".set noreorder\n"
                 "1:\tb 1b\n\t"
                 "nop\n\t"
                 ".set pop"
                 :
                 : "r"(a0), "r"(a1), "r"(a2));
    __builtin_unreachable();
}

// LzmaDec.c copies the stream's last bytes aside with memcpy.
void* memcpy(void* destination, const void* source, size_t count) {
    uint8_t* to = static_cast<uint8_t*>(destination);
    const uint8_t* from = static_cast<const uint8_t*>(source);
    while (count-- != 0)
        *to++ = *from++;
    return destination;
}

} // extern "C"

namespace {

// The SDK asks for its probability cells once; they go where the loader
// keeps its workspace, directly above the stack.
void* workspace_at_stack_top(void*, size_t) { return stack_top; }
void nothing_to_free(void*, void*) {}

uint32_t declared_size() {
    uint32_t size = 0;
    for (uint32_t i = 0; i < 4; ++i)
        size |= uint32_t(stream_start[header_size_offset + i]) << (8 * i);
    return size;
}

} // namespace

// startup's jump target.
extern "C" [[noreturn]] void unpack_and_start_kernel(uint32_t, uint32_t, uint32_t, uint32_t) {
    // On the stack: the program may have no writable data.
    ISzAlloc workspace = {workspace_at_stack_top, nothing_to_free};
    SizeT written = declared_size();
    SizeT input_length = address_of(image_end) - address_of(stream_start) - stream_header_size;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result =
        LzmaDecode(reinterpret_cast<Byte*>(uintptr_t(kernel_load_address)), &written,
                   stream_start + stream_header_size, &input_length, stream_start,
                   LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &workspace);
    decode_finished(uint32_t(result), uint32_t(written), uint32_t(status));
}
