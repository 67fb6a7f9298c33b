#include "vision/service/map_initializers.h"

#include "vision/slam/tracking/ext_pose_initializer.h"
#include "vision/slam/tracking/generic_initializer.h"
#include "vision/slam/tracking/instant_initializer.h"
#include "vision/slam/tracking/slam_descriptor_initializer.h"

namespace ostrel {

std::shared_ptr<Initializer> makeMapInitializer(TrackMode mode, const std::string& mapName, bool synchronous,
                                                const std::shared_ptr<MapCollection>& collection) {
    switch (mode) {
        case TrackModeInstant:
        case TrackModeInstantPlatformPose: return std::make_shared<InstantInitializer>(mapName);
        case TrackModeExternalPose: return std::make_shared<ExtPoseInitializer>(mapName, synchronous);
        case TrackModeExternalPoseGeneric: return std::make_shared<ExtPoseInitializerGeneric>(mapName, collection);
        case TrackModeSlamDescriptor: return std::make_shared<SlamDescriptorInitializer>(mapName, synchronous);
        case TrackModeGeneric: return std::make_shared<GenericInitializer>(mapName, collection);
        default: return nullptr;
    }
}

}  // namespace ostrel
