#pragma once

// The computer vision service of the product: the runtime's service over the real image, object
// and instant trackers and the vision plug-in's modules of those kinds.

#include "sdk/plugins/image_tracker_internal.h"
#include "sdk/plugins/instant_tracker_internal.h"
#include "sdk/plugins/object_tracker_internal.h"
#include "sdk/runtime/computer_vision_service.h"
#include "sdk/runtime/recognized_targets_bucket_internal.h"
#include "sdk/runtime/universal_sdk_service_manager_worker.h"

namespace norvaso::universal_sdk {

// The bucket's writer.
class ProductTargetUpdateContext : public RecognizedTargetsBucketInternal::TargetUpdateContext {
public:
    using Base = RecognizedTargetsBucketInternal::TargetUpdateContext;
    ProductTargetUpdateContext(const Base& context) : Base(context) {}
};

struct ProductTrackingTypes {
    using ImageTracker = ImageTrackerInternal;
    using ObjectTracker = ObjectTrackerInternal;
    using InstantTracker = InstantTrackerInternal;
    using ImageModule = sdk::ImageTrackingPluginModule;
    using ObjectModule = sdk::ObjectTrackingPluginModule;
    using InstantModule = sdk::InstantTrackingPluginModule;
    using UpdateContext = ProductTargetUpdateContext;

    static ImageModule* imageModule(sdk::Plugin& plugin) { return plugin.getImageTrackingPluginModule(); }
    static ObjectModule* objectModule(sdk::Plugin& plugin) {
        return plugin.getObjectTrackingPluginModule();
    }
    static InstantModule* instantModule(sdk::Plugin& plugin) {
        return plugin.getInstantTrackingPluginModule();
    }
};

extern template class BasicComputerVisionService<ProductTrackingTypes>;
using ComputerVisionService = BasicComputerVisionService<ProductTrackingTypes>;

// What the SDK object installs (setComputerVisionServiceMaker) to make the service above.
UniversalSDKServiceManagerWorker::ComputerVisionServiceMaker computerVisionServiceMaker();

}  // namespace norvaso::universal_sdk
