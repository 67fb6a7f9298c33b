#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "gpu/context.h"
#include "gpu/context_bracket.h"

namespace norvaso::gpu::testing {

// One OpenGL ES 3 context per test process, current on the main thread from before the first
// test to after the last, so a test draws without making a context of its own. Registered by
// linking norvaso_gpu_testing into a test binary (whose tests carry the CTest label
// "gpu"). Without an EGL display the process fails before its first test, with the reason on
// standard error: the material of a GPU test is the driver, and a missing one is never a skip.
class GpuTestEnvironment : public ::testing::Environment {
  public:
    void SetUp() override;
    void TearDown() override;

    // The process's context; empty outside the tests' run.
    static Context& context();

  private:
    std::optional<ContextBracket> bracket_;
};

}  // namespace norvaso::gpu::testing
