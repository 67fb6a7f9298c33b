#pragma once

namespace norvaso::sdk {

// The graphics objects a rendering system draws with, kept for its frames. Each graphics API's
// systems derive their own.
class RenderingContext {
public:
    virtual ~RenderingContext() = default;
};

}  // namespace norvaso::sdk
