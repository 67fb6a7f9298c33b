#pragma once

// The computer vision service of the product: the runtime's service over the real image and
// instant trackers. Object trackers are not built yet: their kind here is a stand-in that no
// module serves, so such a tracker is refused when it is added (error 1111) and the per-frame
// pass over them finds nothing.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "sdk/foundation/matrix4.h"
#include "sdk/plugins/image_tracker_internal.h"
#include "sdk/plugins/instant_tracker_internal.h"
#include "sdk/runtime/computer_vision_service.h"
#include "sdk/runtime/recognized_targets_bucket_internal.h"
#include "sdk/runtime/universal_sdk_service_manager_worker.h"

namespace norvaso::universal_sdk {

namespace unserved {

struct Target {};
struct TargetState {
    bool tracking = false;
};
struct State {
    std::int64_t frameId = -1;
    std::vector<TargetState> targets;
};
struct InstantResult {
    std::list<InstantTargetInternal*> instantTargets;
    std::list<PlaneInternal*> planes;
    std::list<InitializationPoseInternal*> initializationPoses;
};

// A tracker kind no module takes.
class Tracker : public BaseTracker {
public:
    using BaseTracker::BaseTracker;
    bool isEnabled() const { return false; }
    int getActiveInstantTrackingState() const { return -1; }
    std::list<Target>& processState(const State&, sdk::Matrix4&, sdk::CameraRenderingParameters) {
        return targets_;
    }
    InstantResult processState(const State&, sdk::CameraRenderingParameters) { return {}; }

private:
    std::list<Target> targets_;
};

class Module : public sdk::TrackingPluginModule {
public:
    State getTrackingState(Tracker&) const { return {}; }
    State getTrackingState() const { return {}; }
    State getInitializationState() const { return {}; }
    sdk::Matrix4 getViewMatrix() const { return {}; }
};

// The bucket's writer, told of no object target.
class UpdateContext : public RecognizedTargetsBucketInternal::TargetUpdateContext {
public:
    using Base = RecognizedTargetsBucketInternal::TargetUpdateContext;
    UpdateContext(const Base& context) : Base(context) {}
    void evaluateObjectTargets(std::list<Target>&) {}
};

}  // namespace unserved

struct ProductTrackingTypes {
    using ImageTracker = ImageTrackerInternal;
    using ObjectTracker = unserved::Tracker;
    using InstantTracker = InstantTrackerInternal;
    using ImageModule = sdk::ImageTrackingPluginModule;
    using ObjectModule = unserved::Module;
    using InstantModule = sdk::InstantTrackingPluginModule;
    using UpdateContext = unserved::UpdateContext;

    static ImageModule* imageModule(sdk::Plugin& plugin) { return plugin.getImageTrackingPluginModule(); }
    static ObjectModule* objectModule(sdk::Plugin&) { return nullptr; }
    static InstantModule* instantModule(sdk::Plugin& plugin) {
        return plugin.getInstantTrackingPluginModule();
    }
};

extern template class BasicComputerVisionService<ProductTrackingTypes>;
using ComputerVisionService = BasicComputerVisionService<ProductTrackingTypes>;

// What the SDK object installs (setComputerVisionServiceMaker) to make the service above.
UniversalSDKServiceManagerWorker::ComputerVisionServiceMaker computerVisionServiceMaker();

}  // namespace norvaso::universal_sdk
