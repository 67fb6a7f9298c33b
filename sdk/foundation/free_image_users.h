#pragma once

namespace norvaso::common_code {

// The image library's process-wide initialisation, counted by its users: the first user
// initialises it (with every format plug-in), the last one to leave de-initialises it. Safe on
// any thread; a user that returns from InitializeFreeImageIfNeeded finds the library ready.
void InitializeFreeImageIfNeeded();
// A release without a matching initialisation is ignored.
void DeInitialiseFreeImageIfNeeded();
bool IsFreeImageInitialized();

// Guards against use of the image library by framework code that never counted itself as a
// user: without users, prints the place and
// "Use of a FreeImage based function prior to calling InitializeFreeImage, terminating..."
// to standard output and ends the process.
void TerminateIfFreeImageNotInitialized(const char* file, int line, const char* function);

// Counts its scope as a user of the image library, released on every path out of it.
class FreeImageScope {
public:
    FreeImageScope() { InitializeFreeImageIfNeeded(); }
    ~FreeImageScope() { DeInitialiseFreeImageIfNeeded(); }
    FreeImageScope(const FreeImageScope&) = delete;
    FreeImageScope& operator=(const FreeImageScope&) = delete;
};

}  // namespace norvaso::common_code
