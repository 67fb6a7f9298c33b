#include "scene/objects/drawable.h"

#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace norvaso::sdk_core {

Drawable::Drawable(bool enabled, bool mirrored, const DrawableTriggers& triggers,
                   sdk_render_core::Core3DEngine& core3DEngine, QuorvelObject::Type type)
    : QuorvelObject(type),
      enabled(enabled),
      mirrored(mirrored),
      onClickTriggerActive(triggers.onClick),
      onDragBeganTriggerActive(triggers.onDragBegan),
      onDragChangedTriggerActive(triggers.onDragChanged),
      onDragEndedTriggerActive(triggers.onDragEnded),
      onPanBeganTriggerActive(triggers.onPanBegan),
      onPanChangedTriggerActive(triggers.onPanChanged),
      onPanEndedTriggerActive(triggers.onPanEnded),
      onRotationBeganTriggerActive(triggers.onRotationBegan),
      onRotationChangedTriggerActive(triggers.onRotationChanged),
      onRotationEndedTriggerActive(triggers.onRotationEnded),
      onScaleBeganTriggerActive(triggers.onScaleBegan),
      onScaleChangedTriggerActive(triggers.onScaleChanged),
      onScaleEndedTriggerActive(triggers.onScaleEnded),
      core3DEngine(core3DEngine) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(Drawable, placedRenderable_) ==
                      offsetof(Drawable, translateX) + kPlacedRenderableOffset &&
                  offsetof(Drawable, pushedRow_) < offsetof(Drawable, placedRenderable_),
                  "the placed storage has moved off the local values' line");
#pragma GCC diagnostic pop
}

namespace {

const char* activity(bool flag) { return flag ? "active" : "inactive"; }

template <class T>
void debugLine(std::ostringstream& out, const char* label, const T& value) {
    out << " - " << label << ": " << value << "<br/>\n";
}

}  // namespace

std::string Drawable::printObject() {
    std::ostringstream out;
    out << "Drawable" << ":<br/>\n";
    debugLine(out, "enabled", enabled ? 1 : 0);
    debugLine(out, "mirrored", mirrored ? 1 : 0);
    debugLine(out, "rotatesToCamera", rotatesToCamera ? 1 : 0);
    debugLine(out, "onClick", activity(onClickTriggerActive));
    debugLine(out, "globalRotationX", globalRotationX);
    debugLine(out, "globalRotationY", globalRotationY);
    debugLine(out, "globalRotationZ", globalRotationZ);
    debugLine(out, "globalTranslateX", globalTranslateX);
    debugLine(out, "globalTranslateY", globalTranslateY);
    debugLine(out, "globalTranslateZ", globalTranslateZ);
    debugLine(out, "rotationX", rotationX);
    debugLine(out, "rotationY", rotationY);
    debugLine(out, "rotationZ", rotationZ);
    debugLine(out, "translateX", translateX);
    debugLine(out, "translateY", translateY);
    debugLine(out, "translateZ", translateZ);
    debugLine(out, "scaleX", scaleX);
    debugLine(out, "scaleY", scaleY);
    debugLine(out, "scaleZ", scaleZ);
    debugLine(out, "onDragBegan", activity(onDragBeganTriggerActive));
    debugLine(out, "onDragChanged", activity(onDragChangedTriggerActive));
    debugLine(out, "onDragEnded", activity(onDragEndedTriggerActive));
    debugLine(out, "onPanBegan", activity(onPanBeganTriggerActive));
    debugLine(out, "onPanChanged", activity(onPanChangedTriggerActive));
    debugLine(out, "onPanEnded", activity(onPanEndedTriggerActive));
    debugLine(out, "onRotationBegan", activity(onRotationBeganTriggerActive));
    debugLine(out, "onRotationChanged", activity(onRotationChangedTriggerActive));
    debugLine(out, "onRotationEnded", activity(onRotationEndedTriggerActive));
    debugLine(out, "onScaleBegan", activity(onScaleBeganTriggerActive));
    debugLine(out, "onScaleChanged", activity(onScaleChangedTriggerActive));
    debugLine(out, "onScaleEnded", activity(onScaleEndedTriggerActive));
    return out.str();
}

void Drawable::objectDestroyed(const QuorvelObject* object) {
    const auto* listener = dynamic_cast<const RenderableChangedListener*>(object);
    if (listener == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(listenerMutex_);
    renderableListeners_.erase(const_cast<RenderableChangedListener*>(listener));
}

bool Drawable::listHeldObjects(std::vector<const QuorvelObject*>& held) const {
    std::lock_guard<std::mutex> guard(listenerMutex_);
    for (RenderableChangedListener* listener : renderableListeners_) {
        if (const auto* object = dynamic_cast<const QuorvelObject*>(listener)) {
            held.push_back(object);
        }
    }
    return true;
}

void Drawable::addRenderableListener(RenderableChangedListener& listener) {
    std::lock_guard<std::mutex> guard(listenerMutex_);
    renderableListeners_.insert(&listener);
}

void Drawable::removeRenderableListener(RenderableChangedListener& listener) {
    std::lock_guard<std::mutex> guard(listenerMutex_);
    renderableListeners_.erase(&listener);
}

void Drawable::renderableChanged() {
    std::vector<RenderableChangedListener*> copy;
    {
        std::lock_guard<std::mutex> guard(listenerMutex_);
        copy.assign(renderableListeners_.begin(), renderableListeners_.end());
    }
    for (RenderableChangedListener* listener : copy) {
        // One erased meanwhile (removed or destroyed by an earlier listener) is not told.
        {
            std::lock_guard<std::mutex> guard(listenerMutex_);
            if (renderableListeners_.count(listener) == 0) {
                continue;
            }
        }
        listener->renderableChanged(*this);
    }
}

void Drawable::addPushedRenderable(sdk_render_core::Renderable& renderable) {
    if (static_cast<void*>(&renderable) == static_cast<void*>(placedRenderable_)) {
        pushedRow_ |= kRowPlaced;
        return;
    }
    for (sdk_render_core::Renderable*& slot : pushedRenderables_) {
        if (slot == &renderable) {
            return;
        }
        if (slot == nullptr) {
            slot = &renderable;
            pushedRow_ |= kRowPointers;
            return;
        }
    }
    // A kind makes at most one renderable of each sort; a further one would go unpushed.
    throw std::logic_error("Drawable: more renderables than the row holds");
}

size_t Drawable::renderableListenerCount() const {
    std::lock_guard<std::mutex> guard(listenerMutex_);
    return renderableListeners_.size();
}

}  // namespace norvaso::sdk_core
