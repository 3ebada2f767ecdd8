#include "host/loader_transcripts.h"

namespace brimlet::host {

namespace {

const char banner[] = "\n\nBrimlet kernel loader for MIPS based SoC\n";
const char notice[] = "Kernel compressed by Igor Pavlov's LZMA SDK\n";
const char decompressing[] = "Decompressing kernel... ";
const char halted[] = "\nSystem halted!\n";

std::string opening() { return std::string(banner) + notice; }

} // namespace

std::string on_wire(const std::string& text) {
    std::string wire;
    for (const char c : text) {
        wire += c;
        if (c == '\n')
            wire += '\r';
    }
    return wire;
}

std::string handoff_transcript() {
    return on_wire(opening() + decompressing + "done!\n" + "Starting kernel at 80001000...\n\n");
}

std::string bad_properties_transcript() {
    return on_wire(opening() + "Incorrect LZMA stream properties!\n" + halted);
}

std::string data_error_transcript() {
    return on_wire(opening() + decompressing + "failed, " + "data error!\n" + halted);
}

std::string too_large_transcript() {
    return on_wire(opening() + "Kernel too large for the load area!\n" + halted);
}

} // namespace brimlet::host
