#pragma once

#include <list>
#include <optional>
#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/objects/ar_object.h"

namespace norvaso::sdk_core {

// "arObjectInterface": what the world's script can change on every AR object, whatever its
// kind (enabled flag, rendering order, cam drawables, touch triggers, screen snapping). The
// create handlers of the kinds live with the kinds and enter each new object here (extend).
class ARObjectInterface : public QuorvelInterfaceObject<ARObject> {
public:
    explicit ARObjectInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    // Forgets the object and has the engine delete it; the kinds' interfaces hand their
    // objects on to here.
    void deleteObject(QuorvelObject* object) override;

    // Registers the object with the engine under `id` and enters it here; answers its id.
    long extend(long id, ARObject* object);

    void setEnabled(const Json::Value& request);
    bool getEnabled(const Json::Value& request);
    bool isVisible(const Json::Value& request);
    void setCamDrawables(const Json::Value& request);
    void setRenderingOrder(const Json::Value& request);
    template <bool ARObject::*Flag, const char* Key>
    void setTrigger(const Json::Value& request);
    void setSnapToScreenEnabled(const Json::Value& request);
    void setScreenSnapDelay(const Json::Value& request);
    void setSnapToScreenBoundingBox(const Json::Value& request);
    void setOnSnappedToScreenTriggerActive(const Json::Value& request);
    void setOnDelayedSnapInterruptionTriggerActive(const Json::Value& request);

    // The drawables a "camDrawableIds" text names, in its order: the text must be a strict JSON
    // array or object (an object names none); only 32-bit integer elements are looked up, in
    // the drawable interface's map. Nothing when the text does not parse.
    static std::optional<std::list<Drawable*>> drawablesNamedBy(QuorvelEngine& engine,
                                                                 const std::string& text);
};

// The engine's AR object interface ("ARObject"), or null without one.
ARObjectInterface* arObjectInterfaceOf(QuorvelEngine& engine);

}  // namespace norvaso::sdk_core
