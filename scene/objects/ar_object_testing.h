#pragma once

// Shared by the AR object and screen snapper tests: an AR object whose visibility the test
// sets, a flat drawable that may hold its instance back (as a model that has not loaded), and a
// request interface that makes them and locations as the kinds' create handlers would.

#include <list>
#include <memory>
#include <string>

#include <json/value.h>

#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/scene_testing.h"
#include "scene/animation_geo/location/location.h"
#include "scene/core/request_arguments.h"
#include "scene/objects/ar_object_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/scene_fakes.h"

namespace norvaso::sdk_core::testing {

// An AR object of any kind number whose visibility the test sets; it tells its observers as
// the tracking kinds do.
class ProbeARObject : public ARObject, public SnapControlGiver {
public:
    ProbeARObject(QuorvelEngine& engine, const Json::Value& request, QuorvelObject::Type type)
        : ARObject(engine, readBool(request, "enabled", true),
                   readBool(request, "onClickTriggerActive"),
                   readBool(request, "onDragBeganTriggerActive"),
                   readBool(request, "onDragChangedTriggerActive"),
                   readBool(request, "onDragEndedTriggerActive"),
                   readBool(request, "onPanBeganTriggerActive"),
                   readBool(request, "onPanChangedTriggerActive"),
                   readBool(request, "onPanEndedTriggerActive"),
                   readBool(request, "onRotationBeganTriggerActive"),
                   readBool(request, "onRotationChangedTriggerActive"),
                   readBool(request, "onRotationEndedTriggerActive"),
                   readBool(request, "onScaleBeganTriggerActive"),
                   readBool(request, "onScaleChangedTriggerActive"),
                   readBool(request, "onScaleEndedTriggerActive"),
                   readInt(request, "renderingOrder"), type, ScreenSnapperConfiguration(request)) {}

    bool isVisible() const override { return visible; }
    void setVisible(bool value) {
        visible = value;
        notifiyStateChange(value ? ARObjectState::EnteredFieldOfVision
                                 : ARObjectState::ExitedFieldOfVision);
    }
    // As the image trackable gives up a tracked location.
    void lostSnap(Location* location) override {
        calls.push_back("lostSnap " + std::to_string(location != nullptr ? location->getId() : -1));
        removeLocation(location);
    }
    void setVisibility(bool value) override {
        calls.push_back(std::string("setVisibility ") + (value ? "true" : "false"));
    }

    bool visible = false;
    std::vector<std::string> calls;
};

// A flat drawable that gives no instance while `pending` (as a model before it loaded).
class PendingDrawable : public Drawable2d {
public:
    using Drawable2d::Drawable2d;
    sdk_render_core::RenderableInstance* createArRenderableInstance(long ownerId,
                                                                    unsigned char flags,
                                                                    void* owner,
                                                                    long locationId) override {
        ++asked;
        if (pending) return nullptr;
        return Drawable2d::createArRenderableInstance(ownerId, flags, owner, locationId);
    }
    bool pending = false;
    int asked = 0;
};

// "AR.i.arProbeInterface.": createDrawable (objectId, mirrored, pending, enabled),
// createLocation (objectId, tracked, x, y, z), create (objectId, type, locationIds as an array,
// camDrawableIds as a text, the AR object's create arguments and snapping keys), setVisible
// (visible), destroy (any object through the engine), instances (the object's count),
// coreInstances (instances alive in the billboard manager after its pending removals).
class ARProbeInterface : public QuorvelInterfaceObject<QuorvelObject> {
public:
    explicit ARProbeInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override {
        const std::string p = "AR.i.arProbeInterface.";
        registerMethod(table, p + "createDrawable", &ARProbeInterface::createDrawable);
        registerMethod(table, p + "createLocation", &ARProbeInterface::createLocation);
        registerMethod(table, p + "create", &ARProbeInterface::create);
        registerMethod(table, p + "setVisible", &ARProbeInterface::setVisible);
        registerMethod(table, p + "destroy", &ARProbeInterface::destroy);
        registerMethod(table, p + "instances", &ARProbeInterface::instances);
        registerMethod(table, p + "coreInstances", &ARProbeInterface::coreInstances);
    }
    std::string getSnapshot() override { return debugListing("ARProbe", objects_); }
    void deleteObject(QuorvelObject* object) override {
        EngineLockGuard lock(getEngine());
        if (object == nullptr) return;
        forget(object);
        if (dynamic_cast<ARObject*>(object) != nullptr) {
            arObjectInterfaceOf(getEngine())->deleteObject(object);
        } else if (dynamic_cast<Drawable2d*>(object) != nullptr) {
            drawable2dInterfaceOf(getEngine())->deleteObject(object);
        } else {
            getEngine().deleteObject(object);
        }
    }

    void createDrawable(const Json::Value& request) {
        PendingDrawable* made = drawable2dInterfaceOf(getEngine())->createDrawable<PendingDrawable>(
            *this, request,
            [&request](const Drawable2dCreateArguments& a, sdk_render_core::Core3DEngine& core) {
                auto* d = new PendingDrawable(a.enabled, a.mirrored, a.zOrder, a.triggers,
                                              a.anchorPoint, a.opacity, core,
                                              QuorvelObject::ImageDrawable);
                d->pending = readBool(request, "pending");
                return d;
            });
        if (made != nullptr) addObject(made);
    }
    void createLocation(const Json::Value& request) {
        EngineLockGuard lock(getEngine());
        int64_t id = 0;
        if (refuseCreateId(getEngine(), request, id)) return;
        Location* location = readBool(request, "tracked")
                                 ? new Location(false, true, QuorvelObject::InternalLocation)
                                 : new RealWorldLocation(QuorvelObject::GeoLocation);
        location->setXYZ(readFloat(request, "x"), readFloat(request, "y"), readFloat(request, "z"));
        location->setOwnerInterface(this);
        getEngine().registerObject(static_cast<long>(id), location);
        addObject(location);
    }
    void create(const Json::Value& request) {
        EngineLockGuard lock(getEngine());
        int64_t id = 0;
        if (refuseCreateId(getEngine(), request, id)) return;
        auto* object = new ProbeARObject(
            getEngine(), request,
            static_cast<QuorvelObject::Type>(readInt(request, "type", QuorvelObject::GeoObject)));
        object->setOwnerInterface(this);
        arObjectInterfaceOf(getEngine())->extend(static_cast<long>(id), object);
        addObject(object);
        std::list<Location*> locations;
        if (request.isMember("locationIds") && request["locationIds"].isArray()) {
            for (const Json::Value& id : request["locationIds"]) {
                if (auto* l = dynamic_cast<Location*>(getEngine().getObject(id.asInt()))) {
                    locations.push_back(l);
                }
            }
        }
        object->setLocations(locations);
        if (auto drawables = ARObjectInterface::drawablesNamedBy(
                getEngine(), readString(request, "camDrawableIds"))) {
            object->setCamDrawables(*drawables);
        }
    }
    void setVisible(const Json::Value& request) {
        EngineLockGuard lock(getEngine());
        if (auto* object = dynamic_cast<ProbeARObject*>(get(request))) {
            object->setVisible(readBool(request, "visible"));
        }
    }
    void destroy(const Json::Value& request) {
        EngineLockGuard lock(getEngine());
        const auto id = readObjectId(request);
        if (id) getEngine().destroyObject(getEngine().getObject(static_cast<long>(*id)));
    }
    int instances(const Json::Value& request) {
        EngineLockGuard lock(getEngine());
        auto* object = dynamic_cast<ARObject*>(get(request));
        return object != nullptr ? static_cast<int>(object->instanceCount()) : -1;
    }
    int coreInstances(const Json::Value& /*request*/) {
        EngineLockGuard lock(getEngine());
        auto* manager = getEngine().getRenderCore()->getCore3DEngine()->getBillboardManager();
        manager->deleteObjectsMarkedForDeletion();
        return static_cast<int>(manager->getRenderableInstances().size());
    }
};

template <class T>
InterfaceCreationRow arRow(const char* name) {
    return {name, [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                return std::make_unique<T>(engine);
            }};
}

// A scene engine with the AR object, drawable and probe interfaces over a renderer of the
// given size (which outlives the engine, whose shutdown hands the renderables back).
struct ARScene {
    explicit ARScene(unsigned width = 128, unsigned height = 96)
        : render(width, height), scene(options(render)) {}

    static HarnessOptions options(sdk_render_core::testing::CoreHarness& render) {
        HarnessOptions o;
        o.extraInterfaces = {arRow<ARObjectInterface>("ARObject"),
                             arRow<DrawableInterface>("Drawable"),
                             arRow<Drawable2dInterface>("Drawable2d"),
                             arRow<ARProbeInterface>("ARProbe")};
        o.core3DEngine = render.core.get();
        return o;
    }
    std::string ask(const std::string& text) { return scene.request(text).getText(); }
    QuorvelEngine& engine() { return scene.engine(); }
    ProbeARObject* object(long id) {
        return dynamic_cast<ProbeARObject*>(engine().getObject(id));
    }
    PendingDrawable* drawable(long id) {
        return dynamic_cast<PendingDrawable*>(engine().getObject(id));
    }
    Location* location(long id) { return dynamic_cast<Location*>(engine().getObject(id)); }
    size_t coreInstances() {
        auto* manager = render.core->getBillboardManager();
        manager->deleteObjectsMarkedForDeletion();
        return manager->getRenderableInstances().size();
    }

    sdk_render_core::testing::CoreHarness render;
    SceneHarness scene;
};

}  // namespace norvaso::sdk_core::testing
