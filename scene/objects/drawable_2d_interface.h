#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "sdk/foundation/logger.h"
#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/core/quorvel_engine.h"
#include "scene/objects/drawable_2d.h"

namespace norvaso::sdk_core {

class DrawableInterface;

// What every 2D create request carries besides the kind's own arguments.
struct Drawable2dCreateArguments {
    int64_t objectId = 0;
    bool enabled = false;
    bool rotatesToCamera = false;
    bool mirrored = false;
    int32_t zOrder = 0;
    DrawableTriggers triggers;
    uint32_t anchorPoint = 0;
    float opacity = 0.0f;
    // globalRotation, globalTranslate, rotation, translate, scale; each X, Y, Z.
    float transform[15] = {};
};

// Reads the common arguments; a missing key gives its default.
Drawable2dCreateArguments readDrawable2dCreateArguments(const Json::Value& request);

// Stores the fifteen transform values and rotatesToCamera of the request into a new drawable,
// each followed by updateRenderables.
void applyDrawable2dCreateArguments(Drawable2d& drawable, const Drawable2dCreateArguments& args);

// "drawable2DInterface": what the world's script can change on every flat drawable, and the
// registration step and anchor conversion the flat kinds' create handlers share.
class Drawable2dInterface : public QuorvelInterfaceObject<Drawable2d> {
public:
    explicit Drawable2dInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    void deleteObject(QuorvelObject* object) override;

    // Enters a new flat drawable in the drawable interface (and the engine) and here.
    long extend(long id, Drawable2d* drawable);
    static uint32_t combinedAnchorPoint(uint32_t horizontal, uint32_t vertical);

    void setZOrder(const Json::Value& request);
    void setOpacity(const Json::Value& request);
    float getOpacity(const Json::Value& request);
    void setHorizontalAnchor(const Json::Value& request);
    unsigned int getHorizontalAnchor(const Json::Value& request);
    void setVerticalAnchor(const Json::Value& request);
    unsigned int getVerticalAnchor(const Json::Value& request);
    Json::Value getBoundingRectangle(const Json::Value& request);

    // The create step of a flat kind, under the engine lock: refuses an id that is not a
    // 64-bit number or is taken, and an engine without a renderer; else builds the object
    // with build(arguments, core), stores the transform, makes `owner` its interface and
    // registers it. Null (and a warning in the log) when refused or not built.
    template <class T, class Build>
    T* createDrawable(BaseQuorvelInterface& owner, const Json::Value& request, Build&& build);

private:
    DrawableInterface* drawableInterface() const;
};

// The engine's one 2D drawable interface; null when the engine was built without it.
Drawable2dInterface* drawable2dInterfaceOf(QuorvelEngine& engine);

template <class T, class Build>
T* Drawable2dInterface::createDrawable(BaseQuorvelInterface& owner, const Json::Value& request,
                                       Build&& build) {
    EngineLockGuard lock(getEngine());
    int64_t id = 0;
    if (refuseCreateId(getEngine(), request, id)) {
        return nullptr;
    }
    SceneRenderCore* renderCore = getEngine().getRenderCore();
    sdk_render_core::Core3DEngine* core =
        renderCore != nullptr ? renderCore->getCore3DEngine() : nullptr;
    if (core == nullptr || drawableInterface() == nullptr) {
        common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::JS,
                                 "create refused: the scene has no renderer for drawables");
        return nullptr;
    }
    const Drawable2dCreateArguments arguments = readDrawable2dCreateArguments(request);
    T* object = build(arguments, *core);
    if (object == nullptr) {
        return nullptr;
    }
    applyDrawable2dCreateArguments(*object, arguments);
    object->setOwnerInterface(&owner);
    extend(static_cast<long>(id), object);
    return object;
}

}  // namespace norvaso::sdk_core
