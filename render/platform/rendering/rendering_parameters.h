#pragma once

#include <cstdint>

#include "sdk/runtime/rendering_api.h"

namespace norvaso::universal_sdk {

// What every rendering system exposes. The preferred rate stays 30: the internal systems keep
// their own frame rate.
class RenderingParametersInternal {
public:
    virtual ~RenderingParametersInternal() = default;

    void setActiveRenderingAPI(sdk::RenderingAPI api) { activeRenderingAPI_ = api; }
    sdk::RenderingAPI getActiveRenderingAPI() const { return activeRenderingAPI_; }
    void setPreferredFramesPerSecond(std::uint32_t fps) { preferredFramesPerSecond_ = fps; }
    std::uint32_t getPreferredFramesPerSecond() const { return preferredFramesPerSecond_; }

private:
    sdk::RenderingAPI activeRenderingAPI_ = sdk::RenderingAPI::OpenGL_ES_2;
    std::uint32_t preferredFramesPerSecond_ = 30;
};

}  // namespace norvaso::universal_sdk

namespace norvaso::sdk {

// The read-only view of a system's parameters handed to the runtime and to plug-ins.
class RenderingParameters {
public:
    explicit RenderingParameters(universal_sdk::RenderingParametersInternal& parameters)
        : parameters_(parameters) {}

    RenderingAPI getActiveRenderingAPI() const { return parameters_.getActiveRenderingAPI(); }
    std::uint32_t getPreferredFramesPerSecond() const {
        return parameters_.getPreferredFramesPerSecond();
    }

private:
    universal_sdk::RenderingParametersInternal& parameters_;
};

}  // namespace norvaso::sdk
