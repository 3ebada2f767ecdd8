// Host side of the test kernel: the checksum it should report for a given
// kernel file, and its report line read back from console output.
//
// The line, one per boot, eight lower-case hex digits per value:
//   tkernel a0=%08x a1=%08x a2=%08x a3=%08x sp=%08x status=%08x length=%08x sum=%08x\n
#ifndef BRIMLET_TKERNEL_REPORT_H
#define BRIMLET_TKERNEL_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/error.h"

namespace brimlet::tkernel {

struct kernel_report {
    uint32_t a[4] = {0, 0, 0, 0};
    uint32_t sp = 0;
    uint32_t status = 0;
    uint32_t length = 0; // the length word in the kernel's header
    uint32_t sum = 0;    // checksum over its first `length` bytes
};

// What the kernel computes over these bytes (see tkernel/checksum.h).
uint32_t checksum(const std::vector<uint8_t>& kernel);

// The whole file; throws host::error if it is missing, unreadable or no
// regular file.
std::vector<uint8_t> read_kernel_file(const std::string& path);

// The length word of a test kernel image; throws if the bytes are no test
// kernel (too short, wrong magic) or the word disagrees with their size.
uint32_t header_length(const std::vector<uint8_t>& kernel);

// Finds the one report line in console output (anything may come before
// it, such as the loader's messages; only the line's own characters are
// allowed after it).  Without exactly one well-formed line it throws
// host::error, saying what is wrong in one line.
kernel_report parse_report(const std::string& console);

} // namespace brimlet::tkernel

#endif
