#pragma once

#include <vector>

#include "sdk/foundation/matrix4.h"
#include "sdk/runtime/tracking_declarations.h"

namespace norvaso::sdk {

// What tracking recognised in one render frame, as the plug-ins read it in their update. The
// bucket points into the trackers' own lists; the pointers are valid until the next frame.
class RecognizedTargetsBucket {
public:
    virtual ~RecognizedTargetsBucket() = default;

    virtual const std::vector<universal_sdk::ImageTargetInternal*>& getImageTargets() const = 0;
    virtual const std::vector<universal_sdk::ObjectTargetInternal*>& getObjectTargets() const = 0;
    virtual const std::vector<universal_sdk::InstantTargetInternal*>& getInstantTargets()
        const = 0;
    virtual const std::vector<universal_sdk::InitializationPoseInternal*>&
    getInitializationPoses() const = 0;
    virtual const std::vector<universal_sdk::PlaneInternal*>& getPlanes() const = 0;
    virtual const Matrix4& getViewMatrix() const = 0;
};

}  // namespace norvaso::sdk
