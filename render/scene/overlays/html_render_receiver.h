#pragma once

#include <cstdint>

namespace norvaso::sdk_core {

// What the renderer asks of the scene engine's HTML render service: every frame an HTML
// billboard is in view, its on-screen transformation. The service registered under "html"
// implements it; the renderer only calls it.
class HtmlRenderReceiver {
  public:
    virtual ~HtmlRenderReceiver() = default;
    // Records, for the HTML drawable `id`, its model-view-projection (16 floats, column-major),
    // its distance value and its opacity for the current frame.
    virtual void update(std::int64_t id, const float* modelViewProjection, float distance, float opacity) = 0;
};

}  // namespace norvaso::sdk_core
