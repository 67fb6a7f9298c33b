#pragma once

// What rendering plug-in modules see of the camera frames the renderer keeps: a bucket they ask
// for the frame of a given id, and a view of one frame handed to their success callback.

#include <functional>
#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/error.h"

namespace norvaso::sdk {

// One stored camera frame, valid for the duration of the callback it is handed to; a caller
// that needs the pixels later copies them.
class RenderableCameraFrame {
public:
    virtual ~RenderableCameraFrame() = default;

    // The colour planes, from the frame's own copy when the camera's buffer was given back.
    virtual std::vector<CameraFramePlane> getData() const = 0;
    virtual const ColorCameraFrameMetadata& getColorMetadata() const = 0;
};

// The frames of one render pass, by camera frame id. Used on the render thread only.
class RenderableCameraFrameBucket {
public:
    using SuccessCallback = std::function<void(RenderableCameraFrame&)>;
    using ErrorCallback = std::function<void(Error&)>;

    virtual ~RenderableCameraFrameBucket() = default;

    // Calls exactly one of the two callbacks, both of which must be set, before it returns.
    virtual void getRenderableCameraFrameForId(long id, const SuccessCallback& success,
                                               const ErrorCallback& error) = 0;
};

}  // namespace norvaso::sdk
