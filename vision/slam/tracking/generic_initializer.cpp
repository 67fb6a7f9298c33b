#include "vision/slam/tracking/generic_initializer.h"

#include <optional>
#include <utility>

#include "vision/map/collection/map_collection.h"
#include "vision/map/container/map_access.h"
#include "vision/slam/tracking/ext_pose_initializer.h"
#include "vision/slam/tracking/slam_descriptor_initializer.h"

namespace ostrel {

CollectionInitializer::CollectionInitializer(std::string name, std::shared_ptr<MapCollection> collection,
                                             std::unique_ptr<Initializer> sibling)
    : uniqueTargetName(std::move(name)), collection_(std::move(collection)), sibling_(std::move(sibling)) {
    targetState.targetName = uniqueTargetName;
    result.type = kGenericType;
}

void CollectionInitializer::reset() {
    sibling_->reset();
    result = InitResult();
    result.type = kGenericType;
    state = kWaiting;
}

bool CollectionInitializer::activeMapHasKeyFrames() const {
    if (!collection_ || collection_->empty()) return false;
    const int active = collection_->getActiveMapIndex();
    if (active < 0 || static_cast<std::size_t>(active) >= collection_->size()) return false;
    const MapReader reader((*collection_)[active]);
    return !reader.getKeyFrames().empty();
}

bool CollectionInitializer::localizeInActiveMap(const KeyFrame& keyFrame) {
    if (!activeMapHasKeyFrames() || keyFrame.get() == nullptr) return false;
    const Result3D found = localizer_.localize(keyFrame, collection_, {}, false, std::nullopt);
    if (!found.found || found.mapIndex != collection_->getActiveMapIndex()) return false;
    auto located = std::make_shared<KeyFrame>(keyFrame);
    located->setCamFromWorld(found.pose);
    result = InitResult();
    result.type = kGenericType;
    result.keyFrame = located;
    result.secondKeyFrame = located;
    result.pose = found.pose;
    result.foundOn = found.foundOn;
    return true;
}

int CollectionInitializer::process(KeyFrame& keyFrame, std::int64_t frameId) {
    if (state == kInitialized || state == kFailed) return state;
    if (activeMapHasKeyFrames()) {
        state = localizeInActiveMap(keyFrame) ? kInitialized : kLocalizing;
        return state;
    }
    const int progress = sibling_->process(keyFrame, frameId);
    if (progress == kSucceeded) {
        result = sibling_->getResult();
        result.type = kGenericType;
        state = kInitialized;
    } else if (progress == Initializer::kFailed) {
        state = kFailed;
    } else {
        state = kWaiting;
    }
    return state;
}

ExtPoseInitializerGeneric::ExtPoseInitializerGeneric(std::string name, std::shared_ptr<MapCollection> collection)
    : CollectionInitializer(name, std::move(collection), std::make_unique<ExtPoseInitializer>(name, false)) {}

GenericInitializer::GenericInitializer(std::string name, std::shared_ptr<MapCollection> collection)
    : CollectionInitializer(name, std::move(collection), std::make_unique<SlamDescriptorInitializer>(name, false)) {}

}  // namespace ostrel

