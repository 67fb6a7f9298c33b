#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "scene/animation_geo/location/location.h"
#include "sdk/plugins/image_target.h"

namespace norvaso::sdk_render_core {
class RenderableInstance;
}

namespace norvaso::sdk_core {

class Drawable;

// One recognised target shown by an image trackable: the location its content is drawn at, the
// world's per-target change triggers, and the drawables given to this target alone with the
// render-core instances made of them at the location.
//
// The tracking layer frees a lost target at its next update, while an instance may stay (held
// snapped on the screen, or left when its tracker object went). So the instance copies the
// target's name and unique id at construction and uses only the copies for equality, order and
// lookups, and reads the target itself only while it is marked live (until the loss, or until
// the trackable leaves its tracker).
//
// Threads: owned and changed by its image trackable, under the engine lock.
class ImageTargetObject {
public:
    using InstanceList = std::list<sdk_render_core::RenderableInstance*>;

    ImageTargetObject(const sdk::ImageTarget& target, std::shared_ptr<Location> location);
    // Hands every render-core instance back to its renderable.
    virtual ~ImageTargetObject();
    ImageTargetObject(const ImageTargetObject&) = delete;
    ImageTargetObject& operator=(const ImageTargetObject&) = delete;

    // Equal: the same name (byte for byte) and unique id. Order: by name, then unique id.
    bool operator==(const ImageTargetObject& other) const;
    bool operator<(const ImageTargetObject& other) const;
    bool is(const std::string& name, int64_t uniqueId) const { return uniqueId == uniqueId_ && name == name_; }

    const std::string& getName() const { return name_; }
    int64_t getUniqueId() const { return uniqueId_; }
    // The tracking layer's target while it is live, otherwise null.
    const sdk::ImageTarget* getImageTarget() const { return live_ ? target_ : nullptr; }
    bool isLive() const { return live_; }
    // The target was lost or its tracker left: it is never read again.
    void releaseTarget() { live_ = false; }

    std::shared_ptr<Location> getLocation() const { return location_; }
    // The same location without a new reference (per-frame lookups).
    Location* location() const { return location_.get(); }
    // The enabled flag of every render-core instance; nothing is kept here.
    void setEnabled(bool enabled);
    // Hands the render-core instances back; the drawables stay.
    void removeRenderables();

    void setOnDistanceChangedTriggerActive(bool active) { onDistanceChangedTriggerActive_ = active; }
    void setOnTranslationChangedTriggerActive(bool active) { onTranslationChangedTriggerActive_ = active; }
    void setOnRotationChangedTriggerActive(bool active) { onRotationChangedTriggerActive_ = active; }
    bool isOnDistanceChangedTriggerActive() const { return onDistanceChangedTriggerActive_; }
    bool isOnTranslationChangedTriggerActive() const { return onTranslationChangedTriggerActive_; }
    bool isOnRotationChangedTriggerActive() const { return onRotationChangedTriggerActive_; }

    void setDrawables(std::list<Drawable*> drawables) { drawables_ = std::move(drawables); }
    std::list<Drawable*> getDrawables() const { return drawables_; }
    const std::list<Drawable*>& drawables() const { return drawables_; }
    // Does not hand the replaced instances back: callers removeRenderables() first.
    void setRenderableInstances(InstanceList instances) { renderableInstances_ = std::move(instances); }
    InstanceList getRenderableInstances() const { return renderableInstances_; }
    const InstanceList& renderableInstances() const { return renderableInstances_; }

private:
    const sdk::ImageTarget* target_;
    std::string name_;
    int64_t uniqueId_;
    bool live_ = true;
    std::shared_ptr<Location> location_;
    bool onDistanceChangedTriggerActive_ = false;
    bool onTranslationChangedTriggerActive_ = false;
    bool onRotationChangedTriggerActive_ = false;
    std::list<Drawable*> drawables_;
    InstanceList renderableInstances_;
};

}  // namespace norvaso::sdk_core
