#pragma once

// The generic initialisers start against a map collection (track modes 6 and 14): a frame that
// the relocaliser localises in the collection's active map starts tracking in that map, kept as
// it is; while that map has no key frames (a new, empty collection) they initialise as their
// non-generic sibling does and hand the sibling's result on as a generic one.
//
//   ExtPoseInitializerGeneric (mode 6): the sibling is ExtPoseInitializer (platform poses).
//   GenericInitializer (mode 14): the sibling is SlamDescriptorInitializer (two views).
//
// The rule, frame by frame (process):
//   1. The collection's active map has key frames: the frame is localised against the collection
//      (Localizer::localize, no mask, not extended, no prior). Success only when the frame is
//      found in the active map itself: the result becomes type 5, both its key frames the
//      frame at the found pose (camera from world, in the map's coordinates), its pose that
//      pose, no trails; the map is kept and the mapper adds the frame as a key frame. A frame
//      the relocaliser does not place in the active map gives no result: the initialiser goes on
//      waiting (kLocalizing), so a map that does not show the view never starts tracking at a
//      wrong pose.
//   2. Otherwise (no collection, no maps, or an active map without key frames): the frame goes to
//      the sibling; its success becomes this initialiser's result with type 5 (the sibling's key
//      frames, pose and trails), its failure this one's.
// The frame's own external pose is left as it is; the external-pose tracker follows it from then
// on.
//
// Threads: the engine calls every operation on the thread of its processing step, one at a time.
// The relocaliser holds the active map's reader lock while it runs.

#include <cstdint>
#include <memory>
#include <string>

#include "vision/imagetracking/target_state.h"
#include "vision/slam/init_result.h"
#include "vision/slam/initializer.h"
#include "vision/slam/localization/localizer.h"

namespace ostrel {

class MapCollection;

class CollectionInitializer : public Initializer {
public:
    enum State : int { kWaiting = 0, kLocalizing = 1, kInitialized = 2, kFailed = 3 };
    static constexpr std::int32_t kGenericType = 5;

    void initialize() override { sibling_->initialize(); }
    int process(KeyFrame& keyFrame, std::int64_t frameId) override;
    InitResult& getResult() override { return result; }
    // Forgets the result and resets the sibling.
    void reset() override;
    void updateOrientation(float* orientation) override { sibling_->updateOrientation(orientation); }
    int getState() override { return state; }
    void updateInternalStats(InternalStats& stats) override { sibling_->updateInternalStats(stats); }
    TargetState& getTargetState() override { return targetState; }
    const std::string& getUniqueTargetName() override { return uniqueTargetName; }

    // Whether the collection's active map has key frames (under its reader).
    bool activeMapHasKeyFrames() const;
    // Step 1 on its own: true, the result filled, when the frame is found in the active map.
    bool localizeInActiveMap(const KeyFrame& keyFrame);
    Initializer& sibling() { return *sibling_; }

protected:
    CollectionInitializer(std::string name, std::shared_ptr<MapCollection> collection,
                          std::unique_ptr<Initializer> sibling);

private:
    InitResult result;
    std::string uniqueTargetName;
    TargetState targetState;
    std::shared_ptr<MapCollection> collection_;
    std::unique_ptr<Initializer> sibling_;
    Localizer localizer_{false};
    int state = kWaiting;
};

class ExtPoseInitializerGeneric : public CollectionInitializer {
public:
    ExtPoseInitializerGeneric(std::string name, std::shared_ptr<MapCollection> collection);
};

class GenericInitializer : public CollectionInitializer {
public:
    GenericInitializer(std::string name, std::shared_ptr<MapCollection> collection);
};

}  // namespace ostrel
