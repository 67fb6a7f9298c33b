#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/media/animated_image_drawable.h"

namespace norvaso::sdk_core {

// "animatedImageDrawableInterface": creates sprite-sheet drawables, shows and plays their key
// frames, and steps every playing sequence once per frame (the frame loop's animated-image
// step).
class AnimatedImageDrawableInterface : public QuorvelInterfaceObject<AnimatedImageDrawable>,
                                       public AnimatedImageAnimator {
public:
    explicit AnimatedImageDrawableInterface(QuorvelEngine& engine)
        : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    void deleteObject(QuorvelObject* object) override;

    void createAnimatedImageDrawable(const Json::Value& request);
    void setKeyFrame(const Json::Value& request);
    void animate(const Json::Value& request);
    void setOnFinishTriggerActive(const Json::Value& request);

    // The clock tick of every drawable, in the map's order; the finish callbacks release the
    // engine lock, so each drawable is looked up again by id.
    void animate(uint64_t elapsedMs) override;
    void onFinish(long id);
};

}  // namespace norvaso::sdk_core
