#pragma once

// The tracker kinds the tracker manager makes, by type, with the vision plug-in's module of each
// kind. The manager relies only on this of each kind:
// - Tracker: derives from Public and from ProductTrackingTypes' tracker of its kind; image and
//   object trackers are made of (resource or cloud service, configuration, observer), instant
//   trackers of (vision engine identifier, configuration, observer);
// - Configuration: derives from PublicConfiguration and BaseTrackerConfiguration and is made of
//   the options of the manager's defaults; instant configurations answer isVINTRAEnabled().

#include <memory>

#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/plugins/falvin_ir_image_tracking_engine_commands.h"
#include "sdk/plugins/falvin_ir_instant_tracking_engine_commands.h"
#include "sdk/plugins/falvin_ir_object_tracking_engine_commands.h"
#include "sdk/plugins/falvin_ir_tracking_modules.h"
#include "sdk/plugins/image_tracker_configuration_internal.h"
#include "sdk/plugins/image_tracker_internal.h"
#include "sdk/plugins/instant_tracker_configuration_internal.h"
#include "sdk/plugins/instant_tracker_internal.h"
#include "sdk/plugins/object_tracker_configuration_internal.h"
#include "sdk/plugins/object_tracker_internal.h"
#include "sdk/plugins/target_collection_resource_internal.h"
#include "sdk/runtime/base_tracker.h"
#include "sdk/runtime/tracker_observers.h"

namespace norvaso::universal_sdk {

struct ProductTrackerManagerKinds {
    struct Image {
        using Tracker = ImageTrackerInternal;
        using Public = sdk::ImageTracker;
        using Observer = sdk::ImageTrackerObserver;
        using Configuration = ImageTrackerConfigurationInternal;
        using PublicConfiguration = sdk::ImageTrackerConfiguration;
    };
    struct Object {
        using Tracker = ObjectTrackerInternal;
        using Public = sdk::ObjectTracker;
        using Observer = sdk::ObjectTrackerObserver;
        using Configuration = ObjectTrackerConfigurationInternal;
        using PublicConfiguration = sdk::ObjectTrackerConfiguration;
    };
    struct Instant {
        using Tracker = InstantTrackerInternal;
        using Public = sdk::InstantTracker;
        using Observer = sdk::InstantTrackerObserver;
        using Configuration = InstantTrackerConfigurationInternal;
        using PublicConfiguration = sdk::InstantTrackerConfiguration;
    };

    // The vision plug-in's modules of the three kinds.
    static FalvinIrModuleFactories moduleFactories() {
        FalvinIrModuleFactories factories;
        factories.image = makeImageTrackingModule;
        factories.object = makeObjectTrackingModule;
        factories.instant = makeInstantTrackingModule;
        return factories;
    }
};

}  // namespace norvaso::universal_sdk
