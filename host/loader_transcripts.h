// What the loader's console shows for each way a boot ends, as a terminal
// on the board's UART receives it.  Stated here on their own, not taken
// from the loader's sources, so that the tests and the boot fuzzer hold
// the loader's bytes against them.
#ifndef BRIMLET_HOST_LOADER_TRANSCRIPTS_H
#define BRIMLET_HOST_LOADER_TRANSCRIPTS_H

#include <string>

namespace brimlet::host {

// The text as it goes on the wire: each LF followed by CR.
std::string on_wire(const std::string& text);

// The kernel unpacked and entered at 0x80001000.
std::string handoff_transcript();
// The stream's properties byte out of range: nothing decoded.
std::string bad_properties_transcript();
// The decoder gave up on the stream.
std::string data_error_transcript();
// The header declares more than the load area holds.
std::string too_large_transcript();

} // namespace brimlet::host

#endif
