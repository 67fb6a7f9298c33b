// The leak check at exit must survive the thread-local blocks of modules loaded with dlopen (the
// GL driver's). The sanitizer runtime that clang 14 ships takes such a block whose address lies
// 16 bytes past a page boundary for one with a header of an old C library, reads a start and size
// from before it, and its tracer faults on the range it made up ("LeakSanitizer has encountered a
// fatal error"): where the driver's block landed depended on the allocations before it, so a GPU
// test binary failed on one machine and clone and passed on another. scripts/test runs the tests
// with that guesswork off; this test puts a block exactly there and runs a leak check.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVASO_LEAK_CHECKED 1
#endif
#endif

#ifdef NORVASO_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kOldHeaderOffset = 16;

using ThreadBlock = char* (*)();

TEST(LeakCheckTlsTest, AModulesThreadBlockSixteenBytesPastAPageSurvivesTheLeakCheck) {
#ifndef NORVASO_LEAK_CHECKED
    GTEST_SKIP() << "only a leak-checked build has the leak check this guards";
#else
    void* module = dlopen(NORVASO_TLS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto threadBlock = reinterpret_cast<ThreadBlock>(dlsym(module, "norvasoTestThreadBlock"));
    ASSERT_NE(threadBlock, nullptr);

    // The block is a 24-byte malloc on this thread's first access; blocks of that size come from
    // one run of equal chunks, so allocate until the next one starts 16 bytes past a page.
    std::vector<void*> padding;
    padding.reserve(8192);
    void* previous = std::malloc(24);
    padding.push_back(previous);
    bool placed = false;
    for (int i = 0; i < 8000 && !placed; ++i) {
        void* next = std::malloc(24);
        padding.push_back(next);
        const auto stride = reinterpret_cast<std::uintptr_t>(next) -
                            reinterpret_cast<std::uintptr_t>(previous);
        placed = stride > 0 && stride < kPage &&
                 (reinterpret_cast<std::uintptr_t>(next) + stride) % kPage == kOldHeaderOffset;
        previous = next;
    }
    ASSERT_TRUE(placed) << "no 24-byte chunk run reached a page boundary";
    const char* block = threadBlock();
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % kPage, kOldHeaderOffset)
        << "the module's block was not made where the padding predicted";

    // A fault here ends the process, as the check at exit would.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    for (void* chunk : padding) std::free(chunk);
#endif
}

}  // namespace
