#include "gpu/testing/gpu_test_environment.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace norvaso::gpu::testing {
namespace {

Context& processContext() {
    static Context context;
    return context;
}

// Linked as an object, so the registration runs in every binary that links the library.
[[maybe_unused]] ::testing::Environment* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new GpuTestEnvironment);

// GoogleTest turns a failure in an environment's set-up into skipped tests and a process that
// exits 0, which the test runner counts as passed: the process ends with a failure instead.
[[noreturn]] void failTheProcess(const std::string& reason) {
    std::fprintf(stderr, "GPU tests cannot run: %s\n", reason.c_str());
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

void GpuTestEnvironment::SetUp() {
    sdk::CallValue<Context> made = Context::create(GlesVersion::Gles3);
    if (!made.isSuccess())
        failTheProcess("no OpenGL ES context: " + made.status.error.getMessage());
    processContext() = std::move(made.value);
    bracket_.emplace(processContext());
    if (!bracket_->entered()) failTheProcess(bracket_->error().getMessage());
}

void GpuTestEnvironment::TearDown() {
    bracket_.reset();
    processContext().release();
}

Context& GpuTestEnvironment::context() {
    return processContext();
}

}  // namespace norvaso::gpu::testing
