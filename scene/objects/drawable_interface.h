#pragma once

#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/objects/drawable.h"

namespace norvaso::sdk_core {

// "drawableInterface": what the world's script can change on every drawable, whatever its
// kind, and the map in which the AR objects look their drawables up. The concrete kinds'
// interfaces enter their new drawables here (extend).
class DrawableInterface : public QuorvelInterfaceObject<Drawable> {
public:
    explicit DrawableInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    void deleteObject(QuorvelObject* object) override;

    // Registers the drawable with the engine under `id` and enters it here; the caller holds
    // the engine lock.
    long extend(long id, Drawable* drawable);

    // A value of the drawable the request names, stored, then pushed to its renderables.
    template <float Drawable::*Field, const char* Key>
    void setValue(const Json::Value& request);
    template <float Drawable::*Field>
    float getValue(const Json::Value& request);
    template <bool Drawable::*Field, const char* Key>
    void setFlag(const Json::Value& request);
    template <bool Drawable::*Field>
    bool getFlag(const Json::Value& request);

    // Each member of the group the request holds, in the group's order, each followed by
    // updateRenderables; absent members stay.
    void setTranslate(const Json::Value& request);
    void setRotation(const Json::Value& request);
    void setScale(const Json::Value& request);
};

}  // namespace norvaso::sdk_core
