#include "scene/animation_geo/geo/geo_object.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include <json/reader.h>

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/overlays/indicator_manager.h"
#include "render/scene/overlays/radar_manager.h"
#include "render/scene/renderables/renderable.h"
#include "scene/animation_geo/geo/location_interface.h"
#include "scene/core/quorvel_engine.h"
#include "sdk/foundation/json_reading.h"

namespace norvaso::sdk_core {
namespace {

using sdk_render_core::RenderableInstance;

sdk_render_core::Core3DEngine* coreOf(QuorvelEngine& engine) {
    SceneRenderCore* core = engine.getRenderCore();
    return core != nullptr ? core->getCore3DEngine() : nullptr;
}

Json::CharReaderBuilder strictReader() {
    // As the cam drawable lists are read: strict, the root an array or an object.
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowComments"] = false;
    builder["strictRoot"] = true;
    builder["allowDroppedNullPlaceholders"] = false;
    builder["allowNumericKeys"] = false;
    builder["allowSingleQuotes"] = false;
    builder["failIfExtra"] = false;
    builder["rejectDupKeys"] = false;
    builder["allowSpecialFloats"] = false;
    builder["allowTrailingCommas"] = false;
    builder["skipBom"] = false;
    return builder;
}

}  // namespace

GeoObject::GeoObject(QuorvelEngine& engine, bool enabled, bool onClickTriggerActive,
                     bool onDragBeganTriggerActive, bool onDragChangedTriggerActive,
                     bool onDragEndedTriggerActive, bool onPanBeganTriggerActive,
                     bool onPanChangedTriggerActive, bool onPanEndedTriggerActive,
                     bool onRotationBeganTriggerActive, bool onRotationChangedTriggerActive,
                     bool onRotationEndedTriggerActive, bool onScaleBeganTriggerActive,
                     bool onScaleChangedTriggerActive, bool onScaleEndedTriggerActive,
                     int renderingOrder, ScreenSnapperConfiguration configuration,
                     bool onEnterFieldOfVisionTriggerActive, bool onExitFieldOfVisionTriggerActive)
    : ARObject(engine, enabled, onClickTriggerActive, onDragBeganTriggerActive,
               onDragChangedTriggerActive, onDragEndedTriggerActive, onPanBeganTriggerActive,
               onPanChangedTriggerActive, onPanEndedTriggerActive, onRotationBeganTriggerActive,
               onRotationChangedTriggerActive, onRotationEndedTriggerActive,
               onScaleBeganTriggerActive, onScaleChangedTriggerActive, onScaleEndedTriggerActive,
               renderingOrder, QuorvelObject::GeoObject, configuration),
      onEnterFieldOfVisionTriggerActive(onEnterFieldOfVisionTriggerActive),
      onExitFieldOfVisionTriggerActive(onExitFieldOfVisionTriggerActive) {}

GeoObject::~GeoObject() {
    removeInstances(Kind::Radar);
    removeInstances(Kind::Indicator);
}

std::string GeoObject::printObject() {
    std::ostringstream text;
    text << "GeoObject:<br/>\n" << ARObject::printObject();
    text << " - onEnterFieldOfVision: "
         << (onEnterFieldOfVisionTriggerActive ? "active" : "inactive") << "<br/>\n";
    text << " - onExitFieldOfVision: " << (onExitFieldOfVisionTriggerActive ? "active" : "inactive")
         << "<br/>\n";
    text << "locations: ";
    for (const Location* location : getLocations()) {
        const int64_t id = location->getId();
        text << "<a href=\\\\\"javascript:debugInterface.printObject(" << id << ");\\\\\">" << id
             << "</a>, ";
    }
    text << "<br/>\n";
    return text.str();
}

GeoObject::InstanceList* GeoObject::findEntry(Kind kind, long locationId) {
    LastEntry& last = lastEntry_[kind == Kind::Radar ? 0 : 1];
    InstanceMap& instances = instancesOf(kind);
    const auto found = instances.find(locationId);
    if (found == instances.end()) {
        return nullptr;
    }
    last = {locationId, &found->second};
    return last.instances;
}

void GeoObject::removeInstances(Kind kind) {
    forgetEntry(kind);
    InstanceMap& instances = instancesOf(kind);
    sdk_render_core::Core3DEngine* core = coreOf(getEngine());
    if (core != nullptr) {
        for (auto& entry : instances) {
            for (RenderableInstance* instance : entry.second) {
                if (kind == Kind::Radar) {
                    core->getRadarManager()->removeRenderableInstance(instance);
                } else {
                    core->getIndicatorManager()->removeRenderableInstance(instance);
                }
            }
        }
    }
    instances.clear();
}

void GeoObject::removeInstancesOf(long locationId) {
    const bool stillHeld =
        std::any_of(getLocations().begin(), getLocations().end(),
                    [locationId](const Location* l) { return static_cast<long>(l->getId()) == locationId; });
    if (stillHeld) {
        return;
    }
    sdk_render_core::Core3DEngine* core = coreOf(getEngine());
    for (Kind kind : {Kind::Radar, Kind::Indicator}) {
        InstanceMap& instances = instancesOf(kind);
        const auto found = instances.find(locationId);
        if (found == instances.end()) {
            continue;
        }
        if (core != nullptr) {
            for (RenderableInstance* instance : found->second) {
                if (kind == Kind::Radar) {
                    core->getRadarManager()->removeRenderableInstance(instance);
                } else {
                    core->getIndicatorManager()->removeRenderableInstance(instance);
                }
            }
        }
        forgetEntry(kind);
        instances.erase(found);
    }
}

void GeoObject::rebuild(Kind kind) {
    removeInstances(kind);
    const std::list<Drawable*>& drawables = kind == Kind::Radar ? radarDrawables_ : indicatorDrawables_;
    sdk_render_core::Core3DEngine* core = coreOf(getEngine());
    if (core == nullptr || getLocations().empty() || drawables.empty()) {
        return;
    }
    InstanceMap& instances = instancesOf(kind);
    const void* owner = static_cast<const ARObject*>(this);
    for (Location* location : getLocations()) {
        const PVRTVec3 position(location->getX(), location->getY(), location->getZ());
        auto& list = instances[static_cast<long>(location->getId())];
        for (Drawable* drawable : drawables) {
            sdk_render_core::Renderable* renderable =
                kind == Kind::Radar ? drawable->getRadarRenderable() : drawable->getIndicatorRenderable();
            if (renderable == nullptr) {
                continue;
            }
            RenderableInstance* instance =
                kind == Kind::Radar
                    ? core->getRadarManager()->createRenderableInstance(getId(), *renderable, position, 0, owner)
                    : core->getIndicatorManager()->createRenderableInstance(getId(), *renderable, position, 0,
                                                                            owner);
            list.push_back(instance);
        }
    }
    updateInstances(instances);
}

void GeoObject::updateInstances(InstanceMap& instances) {
    const bool enabled = ARObject::isEnabled();
    const int order = getRenderingOrder();
    for (auto& entry : instances) {
        for (RenderableInstance* instance : entry.second) {
            instance->setEnabled(enabled);
            instance->renderingOrder = order;
        }
    }
}

void GeoObject::propertyUpdated() {
    ARObject::propertyUpdated();
    updateInstances(radarInstances_);
    updateInstances(indicatorInstances_);
}

void GeoObject::setEnabled(bool enabled) {
    ARObject::setEnabled(enabled);
    propertyUpdated();
}

void GeoObject::setRenderingOrder(int renderingOrder) {
    ARObject::setRenderingOrder(renderingOrder);
    propertyUpdated();
}

void GeoObject::setLocations(const std::list<Location*>& locations) {
    ARObject::setLocations(locations);
    rebuild(Kind::Radar);
    rebuild(Kind::Indicator);
    propertyUpdated();
}

void GeoObject::setRadarDrawables(const std::list<Drawable*>& drawables) {
    radarDrawables_ = drawables;
    rebuild(Kind::Radar);
}

void GeoObject::setIndicatorDrawables(const std::list<Drawable*>& drawables) {
    indicatorDrawables_ = drawables;
    rebuild(Kind::Indicator);
}

void GeoObject::locationChanged(const Location& location, float x, float y, float z) {
    ARObject::locationChanged(location, x, y, z);
    const PVRTVec3 position(x, y, z);
    const long id = static_cast<long>(location.getId());
    for (Kind kind : {Kind::Radar, Kind::Indicator}) {
        if (InstanceList* instances = entryOf(kind, id)) {
            for (RenderableInstance* instance : *instances) {
                instance->setPosition(position);
            }
        }
    }
}

void GeoObject::locationMatrixChanged(const Location& location) {
    ARObject::locationMatrixChanged(location);
    const long id = static_cast<long>(location.getId());
    for (InstanceMap* instances : {&radarInstances_, &indicatorInstances_}) {
        const auto found = instances->find(id);
        if (found == instances->end()) continue;
        for (RenderableInstance* instance : found->second) {
            instance->viewProjectionMatrix = location.getWorldMatrix();
            instance->viewMatrix = location.getViewMatrix();
            instance->projectionMatrix = location.getProjectionMatrix();
            instance->updateFlags |= 0x01;
            instance->locationModelMatrix = location.getModelMatrix();
        }
    }
}

void GeoObject::locationDestroyed(Location& location) {
    const long id = static_cast<long>(location.getId());
    ARObject::locationDestroyed(location);
    removeInstancesOf(id);
}

void GeoObject::objectDestroyed(const QuorvelObject* object) {
    ARObject::objectDestroyed(object);
    if (object == nullptr || object == this) {
        return;
    }
    if (dynamic_cast<const Location*>(object) != nullptr) {
        // The base let go of the location: its radar and indicator instances go with it.
        removeInstancesOf(static_cast<long>(object->getId()));
        return;
    }
    auto* drawable = const_cast<Drawable*>(dynamic_cast<const Drawable*>(object));
    if (drawable == nullptr) {
        return;
    }
    const auto drop = [drawable](std::list<Drawable*>& list) {
        const size_t before = list.size();
        list.remove(drawable);
        return list.size() != before;
    };
    if (drop(radarDrawables_)) rebuild(Kind::Radar);
    if (drop(indicatorDrawables_)) rebuild(Kind::Indicator);
}

bool GeoObject::listHeldObjects(std::vector<const QuorvelObject*>& held) const {
    ARObject::listHeldObjects(held);
    held.insert(held.end(), radarDrawables_.begin(), radarDrawables_.end());
    held.insert(held.end(), indicatorDrawables_.begin(), indicatorDrawables_.end());
    return true;
}

bool GeoObject::isVisible() const {
    return std::any_of(getLocations().begin(), getLocations().end(), [](const Location* location) {
        const auto* real = dynamic_cast<const RealWorldLocation*>(location);
        return real != nullptr && real->inFieldOfVision;
    });
}

FrustumLocation* GeoObject::locationInsideViewfrustum(const QuorvelEngine& engine) {
    for (Location* location : getLocations()) {
        probe_.location = location;
        if (engine.isInsideViewfrustum(probe_)) {
            return &probe_;
        }
    }
    probe_.location = nullptr;
    return nullptr;
}

void GeoObject::enteredFieldOfVision(FrustumLocation* location) {
    enteredFieldOfVision(location == &probe_ ? probe_.location : static_cast<Location*>(nullptr));
}

void GeoObject::exitedFieldOfVision(FrustumLocation* /*location*/) {
    exitedFieldOfVision(static_cast<Location*>(nullptr));
}

void GeoObject::enteredFieldOfVision(Location* location) {
    if (auto* real = dynamic_cast<RealWorldLocation*>(location)) {
        real->inFieldOfVision = true;
    }
    QuorvelEngine& engine = getEngine();
    const long id = static_cast<long>(getId());
    if (onEnterFieldOfVisionTriggerActive) {
        engine.getCallbackInterface().CallGeoObject_EnterFieldOfVision(id);
        // The script ran with the engine lock released and may have destroyed this object.
        GeoObjectInterface* geoObjects = geoObjectInterfaceOf(engine);
        if (geoObjects == nullptr || geoObjects->get(id) != this) return;
    }
    notifiyStateChange(ARObjectState::EnteredFieldOfVision);
}

void GeoObject::exitedFieldOfVision(Location* /*location*/) {
    for (Location* held : getLocations()) {
        if (auto* real = dynamic_cast<RealWorldLocation*>(held)) {
            real->inFieldOfVision = false;
        }
    }
    QuorvelEngine& engine = getEngine();
    const long id = static_cast<long>(getId());
    if (onExitFieldOfVisionTriggerActive) {
        engine.getCallbackInterface().CallGeoObject_ExitFieldOfVision(id);
        GeoObjectInterface* geoObjects = geoObjectInterfaceOf(engine);
        if (geoObjects == nullptr || geoObjects->get(id) != this) return;
    }
    notifiyStateChange(ARObjectState::ExitedFieldOfVision);
}

// --- interface ---

void GeoObjectInterface::registerInterfaceMethods(MethodTable& table) {
    using I = GeoObjectInterface;
    const std::string p = "AR.i.geoObjectInterface.";
    registerMethod(table, p + "createGeoObject", &I::createGeoObject);
    registerMethod(table, p + "setOnEnterFieldOfVisionTriggerActive",
                   &I::setOnEnterFieldOfVisionTriggerActive);
    registerMethod(table, p + "setOnExitFieldOfVisionTriggerActive",
                   &I::setOnExitFieldOfVisionTriggerActive);
    registerMethod(table, p + "setLocations", &I::setLocations);
    registerMethod(table, p + "setRadarDrawables", &I::setRadarDrawables);
    registerMethod(table, p + "setIndicatorDrawables", &I::setIndicatorDrawables);
}

void GeoObjectInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    if (ARObjectInterface* arObjects = arObjectInterfaceOf(getEngine())) {
        arObjects->deleteObject(object);
    } else {
        getEngine().deleteObject(object);
    }
}

namespace {

// The test over hundreds of objects waits on memory more than on work: while one object is
// tested, the next one and the position of its first location are brought into the cache (a
// prefetch never faults; the location's coordinates may lie on its second line).
void prefetchForVisit(const GeoObject& next) {
    __builtin_prefetch(static_cast<const FieldOfVisionObject*>(&next));
    if (!next.getLocations().empty()) {
        const auto* location = reinterpret_cast<const char*>(next.getLocations().front());
        __builtin_prefetch(location);
        __builtin_prefetch(location + 64);
    }
}

}  // namespace

void GeoObjectInterface::forEachGeoObject(FieldOfVisionVisitor& visitor) {
    // A snapshot: a visit may run the world's script, which may create or destroy geo
    // objects. Until one leaves the map the pointers hold; after that each is looked up again.
    const std::shared_ptr<const WalkList> objects = walkList();
    const uint64_t removalsBefore = removals();
    const WalkList& list = *objects;
    for (size_t k = 0; k < list.size(); ++k) {
        const auto& [id, held] = list[k];
        const bool holding = removals() == removalsBefore;
        if (holding && k + 1 < list.size()) {
            prefetchForVisit(*list[k + 1].second);
        }
        if (GeoObject* object = holding ? held : get(id)) {
            visitor.visit(*object);
        }
    }
}

std::optional<std::list<Location*>> GeoObjectInterface::locationsNamedBy(QuorvelEngine& engine,
                                                                         const std::string& text) {
    static const Json::CharReaderBuilder reader = strictReader();
    Json::Value root;
    if (text.empty() || !common_code::parseJsonIgnoringLocale(reader, text, root)) {
        return std::nullopt;
    }
    std::list<Location*> locations;
    LocationInterface* held = locationInterfaceOf(engine);
    if (!root.isArray() || held == nullptr) {
        return locations;
    }
    for (const Json::Value& element : root) {
        // Integers within 32 bits only: 7.5, "7", true and 2147483648 name nothing.
        if (element.type() != Json::intValue && element.type() != Json::uintValue) continue;
        if (!element.isInt()) continue;
        if (Location* location = held->get(static_cast<long>(element.asInt()))) {
            locations.push_back(location);
        }
    }
    return locations;
}

void GeoObjectInterface::createGeoObject(const Json::Value& request) {
    QuorvelEngine& engine = getEngine();
    EngineLockGuard lock(engine);
    ARObjectInterface* arObjects = arObjectInterfaceOf(engine);
    int64_t id = 0;
    if (arObjects == nullptr || refuseCreateId(engine, request, id)) {
        return;
    }
    const auto flag = [&request](const char* key) { return readBool(request, key); };
    auto* object = new GeoObject(
        engine, flag("enabled"), flag("onClickTriggerActive"), flag("onDragBeganTriggerActive"),
        flag("onDragChangedTriggerActive"), flag("onDragEndedTriggerActive"),
        flag("onPanBeganTriggerActive"), flag("onPanChangedTriggerActive"),
        flag("onPanEndedTriggerActive"), flag("onRotationBeganTriggerActive"),
        flag("onRotationChangedTriggerActive"), flag("onRotationEndedTriggerActive"),
        flag("onScaleBeganTriggerActive"), flag("onScaleChangedTriggerActive"),
        flag("onScaleEndedTriggerActive"), readInt(request, "renderingOrder"),
        ScreenSnapperConfiguration(ScreenSnapperConfiguration::defaultDisabledParameter()),
        flag("onEnterFieldOfVisionTriggerActive"), flag("onExitFieldOfVisionTriggerActive"));
    object->setOwnerInterface(this);
    arObjects->extend(static_cast<long>(id), object);
    addObject(object);

    const auto step = [&](const char* key) {
        Json::Value sub(Json::objectValue);
        sub["objectId"] = Json::Int64(id);
        sub[key] = readString(request, key);
        return sub;
    };
    setLocations(step("locationIds"));
    arObjects->setCamDrawables(step("camDrawableIds"));
    setRadarDrawables(step("radarDrawableIds"));
    setIndicatorDrawables(step("indicatorDrawableIds"));
}

void GeoObjectInterface::setOnEnterFieldOfVisionTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (GeoObject* object = get(request)) {
        object->onEnterFieldOfVisionTriggerActive = readBool(request, "onEnterFieldOfVisionTriggerActive");
    }
}

void GeoObjectInterface::setOnExitFieldOfVisionTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (GeoObject* object = get(request)) {
        object->onExitFieldOfVisionTriggerActive = readBool(request, "onExitFieldOfVisionTriggerActive");
    }
}

void GeoObjectInterface::setLocations(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    GeoObject* object = get(request);
    if (object == nullptr) {
        return;
    }
    if (auto locations = locationsNamedBy(getEngine(), readString(request, "locationIds"))) {
        object->setLocations(*locations);
    }
}

void GeoObjectInterface::setRadarDrawables(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    GeoObject* object = get(request);
    if (object == nullptr) {
        return;
    }
    if (auto drawables =
            ARObjectInterface::drawablesNamedBy(getEngine(), readString(request, "radarDrawableIds"))) {
        object->setRadarDrawables(*drawables);
    }
}

void GeoObjectInterface::setIndicatorDrawables(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    GeoObject* object = get(request);
    if (object == nullptr) {
        return;
    }
    if (auto drawables = ARObjectInterface::drawablesNamedBy(
            getEngine(), readString(request, "indicatorDrawableIds"))) {
        object->setIndicatorDrawables(*drawables);
    }
}

GeoObjectInterface* geoObjectInterfaceOf(QuorvelEngine& engine) {
    return dynamic_cast<GeoObjectInterface*>(
        engine.getInterfaceReceptionist().getRuntimeInterface("GeoObject"));
}

}  // namespace norvaso::sdk_core
