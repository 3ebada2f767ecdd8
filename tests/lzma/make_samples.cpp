// Writes the deterministic inputs that the real encoders compress for the
// tests: make_samples NAME OUTPUT.  Each name is a fixed recipe, the same
// bytes on every run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/random.h"

namespace {

using brimlet::host::random_source;

// Words from a small vocabulary, with punctuation and line breaks: close
// matches and literal context.
std::vector<uint8_t> text(size_t size) {
    static const char* const words[] = {"kernel", "loader", "stream", "range", "decoder", "the",
                                        "of", "a", "window", "symbol", "match", "literal",
                                        "probability", "byte", "cache", "line", "board", "boot"};
    random_source rng(0x1234567u);
    std::vector<uint8_t> out;
    while (out.size() < size) {
        const char* word = rng.pick(words);
        out.insert(out.end(), word, word + std::strlen(word));
        const uint32_t r = rng.below(16);
        out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
    }
    out.resize(size);
    return out;
}

// Something like a kernel image: code-like words, zero runs, random
// blocks, and copies of earlier blocks from near and far back (up to the
// dictionary's 2 MiB and beyond), so the stream uses every kind of symbol
// and every distance slot.
std::vector<uint8_t> kernel_like(size_t size, uint32_t seed) {
    random_source rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size);
    while (out.size() < size) {
        const uint32_t kind = rng.below(8);
        const size_t length = 64 + rng.below(4096);
        if (kind == 0) {
            out.insert(out.end(), length, 0);
        } else if (kind <= 2) {
            for (size_t i = 0; i < length; ++i)
                out.push_back(rng.byte());
        } else if (kind <= 5 && out.size() > 4096) {
            const size_t reach = kind == 5 ? (3u << 20) : 65536;
            const size_t back = 1 + rng.below(static_cast<uint32_t>(std::min(out.size(), reach)));
            const size_t from = out.size() - back;
            for (size_t i = 0; i < length; ++i)
                out.push_back(out[from + i]);
        } else {
            // Instruction-like words: a few opcodes, small register fields.
            for (size_t i = 0; i < length / 4; ++i) {
                const uint32_t word = (0x24000000u + rng.below(8) * 0x04000000u) | rng.below(32) << 16 |
                                      rng.below(256);
                for (int b = 0; b < 4; ++b)
                    out.push_back(uint8_t(word >> (8 * b)));
            }
        }
    }
    out.resize(size);
    return out;
}

bool make(const std::string& name, std::vector<uint8_t>& out) {
    if (name == "empty")
        out.clear();
    else if (name == "one-byte")
        out.assign(1, 'K');
    else if (name == "text")
        out = text(300000);
    else if (name == "mixed")
        out = kernel_like(600000, 0xBEEF01u);
    else if (name == "large")
        out = kernel_like(6u << 20, 0x5EED42u);
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_samples NAME OUTPUT\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!make(argv[1], bytes)) {
        std::fprintf(stderr, "make_samples: no sample named '%s'\n", argv[1]);
        return 2;
    }
    FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_samples: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
