// Host runs: lp_Print takes a string argument as a 32-bit word, so the
// strings the host plants must lie below 4 GiB.
#ifndef BRIMLET_TESTS_CONSOLE_LOW_ARENA_H
#define BRIMLET_TESTS_CONSOLE_LOW_ARENA_H

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

class low_arena {
public:
    explicit low_arena(size_t size = 1 << 20) : size_(size) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT,
                       -1, 0);
        if (p == MAP_FAILED)
            throw std::runtime_error("low_arena: mmap below 4 GiB failed");
        base_ = static_cast<char*>(p);
    }
    ~low_arena() { munmap(base_, size_); }
    low_arena(const low_arena&) = delete;
    low_arena& operator=(const low_arena&) = delete;

    // A NUL-terminated copy of text; its address fits a 32-bit word.
    uint32_t plant(const std::string& text) {
        if (used_ + text.size() + 1 > size_)
            throw std::runtime_error("low_arena: full");
        char* at = base_ + used_;
        std::memcpy(at, text.data(), text.size());
        at[text.size()] = '\0';
        used_ += text.size() + 1;
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at));
    }

private:
    size_t size_;
    size_t used_ = 0;
    char* base_ = nullptr;
};

#endif
