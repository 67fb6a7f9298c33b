#pragma once

// Which sanitizer this unit is compiled with, for GCC (__SANITIZE_*__) and clang
// (__has_feature) alike: code that must behave differently under a sanitizer runtime tests
// NORVASO_ADDRESS_SANITIZER or NORVASO_THREAD_SANITIZER, never a compiler's own macro.
#if defined(__SANITIZE_ADDRESS__)
#define NORVASO_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define NORVASO_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(NORVASO_ADDRESS_SANITIZER)
#define NORVASO_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer) && !defined(NORVASO_THREAD_SANITIZER)
#define NORVASO_THREAD_SANITIZER 1
#endif
#endif
