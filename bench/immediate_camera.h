#pragma once

// What the runtime's frame benchmarks put in place of a platform: a camera that starts and stops
// at once and hands frames straight to the camera service, and a service manager worker that
// makes no services of its own.
#include <functional>
#include <memory>

#include "sdk/foundation/camera_frame.h"
#include "sdk/runtime/platform/platform_camera_interface.h"
#include "sdk/runtime/service_manager.h"

namespace norvaso::bench {

class ImmediateCamera : public universal_sdk::PlatformCameraInterface {
public:
    void setup() override {}
    void start(std::function<void(bool)> completion) override { completion(true); }
    void stop(std::function<void(bool)> completion) override { completion(true); }
    void teardown() override {}
    void deliver(const sdk::CameraFrame& frame) { unmanagedFrameHandler_(frame); }
};

class NoServices : public universal_sdk::ServiceManagerWorker {
public:
    std::unique_ptr<universal_sdk::Service> instantiateService(
        const universal_sdk::ServiceIdentifier&, universal_sdk::ServiceManager&) const override {
        return nullptr;
    }
};

}  // namespace norvaso::bench
