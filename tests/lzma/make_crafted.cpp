// Writes a crafted window (crafted_streams.h) as an LZMA-alone stream for
// a board image: make_crafted NAME OUTPUT.
#include <cstdio>
#include <string>

#include "tests/lzma/crafted_streams.h"

// Exits with 2 for wrong usage or an unknown name and 1 when the output cannot be written, so a
// build step can stop on either.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_crafted NAME OUTPUT\n");
        return 2;
    }
    for (const lzma_test::crafted_stream& c : lzma_test::crafted_streams()) {
        if (c.name != argv[1])
            continue;
        const std::vector<uint8_t> file = lzma_test::crafted_file(c);
        FILE* f = std::fopen(argv[2], "wb");
        // fclose is part of the test because buffered bytes may reach the disk only then, and a
        // full disk would show up there.
        if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "make_crafted: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "make_crafted: no crafted stream named '%s'\n", argv[1]);
    return 2;
}
