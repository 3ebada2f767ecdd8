// console_printf: on o32 the variable words are already consecutive once
// a1..a3 sit in the caller's argument area, so the engine reads them where
// they lie.  GCC's va_start does exactly that spill, and its va_list is a
// plain pointer to the word reserved for a1.
#include "console/console.h"

#if !defined(__mips__) || !defined(_MIPS_SIM) || _MIPS_SIM != _ABIO32
#error "console_printf relies on the o32 argument layout"
#endif

namespace {

template <typename T> struct is_plain_pointer { static constexpr bool value = false; };
template <typename T> struct is_plain_pointer<T*> { static constexpr bool value = true; };

static_assert(is_plain_pointer<__builtin_va_list>::value,
              "o32 va_list must be a pointer into the argument words");
static_assert(sizeof(__builtin_va_list) == sizeof(uint32_t), "one word per va_list");
static_assert(sizeof(long) == 4 && sizeof(void*) == 4, "every argument is one 32-bit word");

} // namespace

extern "C" void console_printf(const char* format, ...) {
    __builtin_va_list words;
    __builtin_va_start(words, format);
    lp_Print(format, reinterpret_cast<const uint32_t*>(words));
    __builtin_va_end(words);
}
