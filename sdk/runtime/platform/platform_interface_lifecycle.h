#pragma once

#include <functional>

namespace norvaso::universal_sdk {

// The life cycle the runtime drives a platform facility through: set up, start, per-frame
// calls, stop, tear down. Start and stop report through their completion.
class PlatformInterfaceLifecycle {
public:
    virtual ~PlatformInterfaceLifecycle() = default;

    virtual void setup() = 0;
    virtual void start(std::function<void(bool)> completion) = 0;
    virtual void update() {}
    virtual void beginRender() {}
    virtual void endRender() {}
    virtual void stop(std::function<void(bool)> completion) = 0;
    virtual void teardown() = 0;
};

}  // namespace norvaso::universal_sdk
