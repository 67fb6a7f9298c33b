#pragma once

// The SDK object as an application drives it on a host without a platform layer of its own:
// the universal component; the product's computer vision service and tracker manager installed
// where the SDK object is made; started with the camera running and the device motion service
// giving rotation events. Each render frame hands one camera frame (and the device's rotation,
// when there is one) to the component, then runs the frame's update and draw, as the render
// loop of a device would. Trackers come from the tracker manager.
//
// Threads: everything on the calling thread (the example's main and render thread at once);
// trackers report from inside renderFrame.

#include <array>
#include <memory>
#include <string>

#include "examples/example_material.h"
#include "sdk/foundation/camera_frame.h"
#include "sdk/plugins/tracker_manager_internal.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "sdk/runtime/universal_component.h"
#include "vision/map/datasets/dataset_file_settings.h"

namespace example {

// The camera of every example frame: 640 x 480 NV21 from the back camera.
norvaso::sdk::ColorCameraFrameMetadata frameMetadata();

class ExampleSdk {
public:
    struct Rendered {
        long frameId;  // the camera frame's id
        double milliseconds;  // the render frame's update and draw
    };

    // `workFolder` holds the SDK object's temporary and document folders; "file" URLs of
    // resources may name files in `contentFolder`.
    ExampleSdk(const std::string& workFolder, const std::string& contentFolder);
    // Stops the SDK object, then destroys it.
    ~ExampleSdk();
    ExampleSdk(const ExampleSdk&) = delete;
    ExampleSdk& operator=(const ExampleSdk&) = delete;

    bool running() const { return sdk_->isRunning(); }
    norvaso::universal_sdk::TrackerManagerInternal& manager() const { return sdk_->getTrackerManager(); }
    const char* version() { return version_.c_str(); }

    // One render frame on the grey `picture`; with `cameraFromFloor` the device's rotation
    // (column-major) goes first, as the motion sensors report it before the frame.
    Rendered renderFrame(const Picture& picture, const std::array<float, 16>* cameraFromFloor = nullptr);

private:
    std::shared_ptr<norvaso::sdk::UniversalComponent> component_;
    std::unique_ptr<norvaso::universal_sdk::NorvasoUniversalSDKInternal> sdk_;
    std::string version_;
    ostrel::DatasetFileSettings savedDatasetSettings_;
    long nextFrameId_ = 1;
};

}  // namespace example
