// brimlet-tkernel-pad IN OUT SIZE [--seed N]: pads a test kernel to SIZE
// bytes with kernel-like data and sets its length word to match.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "boot/layout.h"
#include "tkernel/pad.h"
#include "tkernel/report.h"

using namespace brimlet::tkernel;

namespace {

const char usage[] = "usage: brimlet-tkernel-pad IN OUT SIZE [--seed N]\n"
                     "  SIZE and N in decimal or 0x-prefixed hex\n";

enum class number { valid, malformed, too_large };

// Whole unsigned numbers only: "12MB", "-1" or "" are refused, not guessed at.
number parse_number(const std::string& text, uint64_t& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos)
        return number::malformed;
    errno = 0;
    value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    return errno == 0 ? number::valid : number::too_large;
}

// No half-written output: a failed write removes what it left.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::remove(path.c_str());
        throw tkernel_error("cannot write " + path);
    }
}

int fail(const std::string& message) {
    std::fprintf(stderr, "brimlet-tkernel-pad: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const bool seed_given = argc == 6 && std::string(argv[4]) == "--seed";
    if (argc != 4 && !seed_given) {
        std::fputs(usage, stderr);
        return 2;
    }
    uint64_t size = 0, seed = default_pad_seed;
    switch (parse_number(argv[3], size)) {
    case number::malformed:
        return fail(std::string("SIZE \"") + argv[3] + "\" is not a whole number of bytes");
    case number::too_large:
        return fail(std::string("SIZE ") + argv[3] + " exceeds the largest kernel the loader can carry (" +
                    std::to_string(brimlet::max_kernel_size) + " bytes)");
    case number::valid:
        break;
    }
    if (seed_given && parse_number(argv[5], seed) != number::valid)
        return fail(std::string("seed \"") + argv[5] + "\" is not a whole number below 2^64");
    try {
        const std::vector<uint8_t> padded =
            pad_kernel(read_kernel_file(argv[1]), size, seed);
        write_file(argv[2], padded);
    } catch (const tkernel_error& e) {
        return fail(e.what());
    }
    return 0;
}
