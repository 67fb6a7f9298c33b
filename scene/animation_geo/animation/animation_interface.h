#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "scene/animation_geo/animation/animation.h"
#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"

namespace norvaso::sdk_core {

class PropertyAnimation;

// "animationInterface": starts, stops, pauses, resumes and queries every kind of animation and
// sets its triggers. Its map holds every animation of the world (the creators of each kind
// register theirs here through extend) and is what the frame loop walks.
class AnimationInterface : public QuorvelInterfaceObject<Animation>, public FrameAnimations {
public:
    explicit AnimationInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    // Forgets the animation and has the engine delete it.
    void deleteObject(QuorvelObject* object) override;

    // Registers the animation with the engine under the id and keeps it; answers the id.
    long extend(long id, Animation* animation);

    // The frame's walk. Finish events that groups raise for their members during the walk go
    // out after it, each looked up again by id: a script that destroys animations in its
    // handler cannot disturb the walk.
    void forEachAnimation(FrameAnimationVisitor& visitor) override;
    // The same walk stepping each animation by the visitor's rule directly.
    void stepAnimations(uint64_t elapsedMs, std::vector<long>& finished) override;
    // Sends the onFinish event of the animation that holds this id; nothing when none does.
    void onFinish(long id) override;
    // A member's finish raised by a group: sent after the walk that raised it (at once outside
    // a walk).
    void memberFinished(long id);

    void start(const Json::Value& request);
    void stop(const Json::Value& request);
    void pause(const Json::Value& request);
    void resume(const Json::Value& request);
    bool isRunning(const Json::Value& request);
    void setOnStartTriggerActive(const Json::Value& request);
    void setOnFinishTriggerActive(const Json::Value& request);

private:
    void sendMemberFinishes();
    void dropFromWalk(const QuorvelObject* animation);

    // The animations in the order they were registered: the frame walks this, not the map, so
    // the walk is in a stable order and touches one array instead of the map's nodes. Beside
    // each, the same object as a property animation when it is one (null otherwise): the walk
    // steps those without reading their object type, so a running one costs it one line of the
    // animation (see PropertyAnimation). And the line a step reads first (that one line of a
    // property animation, the object of any other), which the walk asks the cache for ahead.
    struct WalkEntry {
        Animation* animation;
        PropertyAnimation* property;
        const void* stepLine;
    };
    static void stepEntry(const WalkEntry& entry, uint64_t elapsedMs, std::vector<long>& finished);
    std::vector<WalkEntry> walkOrder_;
    bool walking_ = false;
    std::vector<long> memberFinishes_;
};

// The animation interface of the engine, or null.
AnimationInterface* animationInterfaceOf(QuorvelEngine& engine);

// Deletes an animation a derived interface made (it registered it with the animation interface
// through `extend`): through the animation interface, which walks every frame's animations, or
// through the engine when there is none.
void deleteThroughAnimationInterface(QuorvelEngine& engine, QuorvelObject* object);

}  // namespace norvaso::sdk_core
