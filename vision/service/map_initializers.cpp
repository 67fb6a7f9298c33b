#include "vision/service/map_initializers.h"

#include "vision/slam/tracking/instant_initializer.h"
#include "vision/slam/tracking/slam_descriptor_initializer.h"

namespace ostrel {

std::shared_ptr<Initializer> makeMapInitializer(TrackMode mode, const std::string& mapName, bool synchronous,
                                                const std::shared_ptr<MapCollection>& collection) {
    (void)collection;  // for the generic initializers of modes 6 and 14
    switch (mode) {
        case TrackModeInstant:
        case TrackModeInstantPlatformPose: return std::make_shared<InstantInitializer>(mapName);
        case TrackModeSlamDescriptor: return std::make_shared<SlamDescriptorInitializer>(mapName, synchronous);
        // Modes 5 (TrackModeExternalPose), 6 (TrackModeExternalPoseGeneric) and 14
        // (TrackModeGeneric) get a case here once their initializers exist.
        default: return nullptr;
    }
}

}  // namespace ostrel
