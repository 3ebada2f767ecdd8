#ifndef BRIMLET_LOADER_STREAM_HEADER_H
#define BRIMLET_LOADER_STREAM_HEADER_H

#include <stdint.h>

// The next stream byte, zero-extended; moves input_cursor/input_remaining.
extern "C" uint32_t read_stream_byte();

#endif
