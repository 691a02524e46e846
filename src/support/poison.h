// Marking memory that must not be touched, for the address sanitizer.
//
// Object pools keep freed records for reuse; with the sanitizer a pooled
// record is poisoned, so a use after its release is reported just as a use
// after delete would be. Elsewhere the marks cost nothing.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define NUVEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUVEX_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef NUVEX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
inline void poison_memory(const void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
inline void unpoison_memory(const void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
inline void poison_memory(const void*, size_t) {}
inline void unpoison_memory(const void*, size_t) {}
#endif
