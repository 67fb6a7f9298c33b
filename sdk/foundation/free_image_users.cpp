#include "sdk/foundation/free_image_users.h"

#include <FreeImage.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace norvaso::common_code {
namespace {

std::atomic<std::int32_t> userCount{0};
// The library's own initialisation is not thread-safe, and a user arriving while the last one
// leaves must not see it torn down under its feet: count changes that cross zero are made
// under this lock, together with the library call.
std::mutex transitionMutex;

}  // namespace

void InitializeFreeImageIfNeeded() {
    std::lock_guard lock(transitionMutex);
    if (userCount.fetch_add(1) == 0) FreeImage_Initialise(FALSE);
}

void DeInitialiseFreeImageIfNeeded() {
    std::lock_guard lock(transitionMutex);
    if (userCount.load() <= 0) return;
    if (userCount.fetch_sub(1) == 1) FreeImage_DeInitialise();
}

bool IsFreeImageInitialized() { return userCount.load() > 0; }

void TerminateIfFreeImageNotInitialized(const char* file, int line, const char* function) {
    if (IsFreeImageInitialized()) return;
    std::printf("%s:%d %s\n", file != nullptr ? file : "", line,
                function != nullptr ? function : "");
    std::printf("Use of a FreeImage based function prior to calling InitializeFreeImage, "
                "terminating...\n");
    std::fflush(stdout);
    std::abort();
}

}  // namespace norvaso::common_code
