#include "platform/shims/gpu/testing/gpu_test_environment.h"

namespace norvaso::gpu::testing {
namespace {

Context& processContext() {
    static Context context;
    return context;
}

// Linked as an object, so the registration runs in every binary that links the library.
[[maybe_unused]] ::testing::Environment* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new GpuTestEnvironment);

}  // namespace

void GpuTestEnvironment::SetUp() {
    sdk::CallValue<Context> made = Context::create(GlesVersion::Gles3);
    ASSERT_TRUE(made.isSuccess()) << "No OpenGL ES context for the GPU tests: "
                                  << made.status.error.getMessage();
    processContext() = std::move(made.value);
    bracket_.emplace(processContext());
    ASSERT_TRUE(bracket_->entered()) << bracket_->error().getMessage();
}

void GpuTestEnvironment::TearDown() {
    bracket_.reset();
    processContext().release();
}

Context& GpuTestEnvironment::context() { return processContext(); }

}  // namespace norvaso::gpu::testing
