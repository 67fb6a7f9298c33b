#pragma once

// Shared by the touch tests, the touch fuzz target and the touch benchmark: trackables of the
// three kinds whose visibility and matrices the test sets, a hit list the test gives in place of
// the render core's picking, and a scene on the real touch receptionist whose touches a request
// table feeds as the view would.

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "render/scene/core/core_3d_engine.h"
#include "scene/objects/ar_object_testing.h"
#include "scene/objects/touch_receptionist.h"
#include "scene/objects/trackable.h"
#include "scene/testing/request_table.h"

namespace norvaso::sdk_core::testing {

// A trackable whose visibility the test sets. Instant and object trackables hold a location of
// their own (tracked, not registered) and show their drawables there; image trackables use the
// AR object's locations.
class ProbeTrackable : public Trackable {
public:
    ProbeTrackable(QuorvelEngine& engine, const Json::Value& request, QuorvelObject::Type type,
                   bool ownLocation)
        : Trackable(engine, readBool(request, "enabled", true), false, false, false, false, false,
                    false, false, false, false, false, false, false, false, 0, type,
                    ScreenSnapperConfiguration(request)),
          own_(ownLocation ? std::make_unique<Location>(false, true, QuorvelObject::InternalLocation)
                           : nullptr) {
        visible = readBool(request, "visible");
        onTrackingPlaneClickTriggerActive = readBool(request, "onTrackingPlaneClickTriggerActive");
        onTrackingPlaneDragBeganTriggerActive =
            readBool(request, "onTrackingPlaneDragBeganTriggerActive");
        onTrackingPlaneDragChangedTriggerActive =
            readBool(request, "onTrackingPlaneDragChangedTriggerActive");
        onTrackingPlaneDragEndedTriggerActive =
            readBool(request, "onTrackingPlaneDragEndedTriggerActive");
    }
    ~ProbeTrackable() override { removeLocations(); }

    bool isVisible() const override { return visible; }
    Location* getTrackedLocation() override { return own_.get(); }

    bool visible = false;

private:
    std::unique_ptr<Location> own_;
};

inline PVRTMat4 readMatrix(const Json::Value& value) {
    PVRTMat4 m = PVRTMat4::Identity();
    if (value.isArray() && value.size() == 16) {
        for (Json::Value::ArrayIndex i = 0; i < 16; ++i) {
            m.f[i] = value[i].isNumeric() ? value[i].asFloat() : 0.0f;
        }
    }
    return m;
}

// "AR.i.<kind>ProbeInterface." for kind "instant", "object", "image": create (objectId,
// visible, the four tracking-plane flags, locationIds for image trackables, camDrawableIds),
// setVisible (visible), setMatrices (view and projection, 16 numbers each, column-major, of the
// location "locationId" or of the trackable's own location), destroy.
class TrackableProbeInterface : public QuorvelInterfaceObject<ProbeTrackable>,
                                public TrackableListing {
public:
    TrackableProbeInterface(QuorvelEngine& engine, std::string kind)
        : QuorvelInterfaceObject(engine), kind_(std::move(kind)) {}

    void registerInterfaceMethods(MethodTable& table) override {
        const std::string p = "AR.i." + kind_ + "ProbeInterface.";
        registerMethod(table, p + "create", &TrackableProbeInterface::create);
        registerMethod(table, p + "setVisible", &TrackableProbeInterface::setVisible);
        registerMethod(table, p + "setMatrices", &TrackableProbeInterface::setMatrices);
        registerMethod(table, p + "destroy", &TrackableProbeInterface::destroy);
    }
    std::string getSnapshot() override { return debugListing("TrackableProbe", objects_); }
    void deleteObject(QuorvelObject* object) override {
        EngineLockGuard lock(getEngine());
        if (object == nullptr) return;
        forget(object);
        arObjectInterfaceOf(getEngine())->deleteObject(object);
    }
    std::map<long, Trackable*> getTrackables() const override {
        std::map<long, Trackable*> out;
        for (const auto& [id, trackable] : objects_) out[id] = trackable;
        return out;
    }

    void create(const Json::Value& request) {
        EngineLockGuard lock(getEngine());
        int64_t id = 0;
        if (refuseCreateId(getEngine(), request, id)) return;
        const bool image = kind_ == "image";
        const auto type = image ? QuorvelObject::ImageTrackable
                          : kind_ == "instant" ? QuorvelObject::InstantTrackable
                                               : QuorvelObject::ObjectTrackable;
        auto* trackable = new ProbeTrackable(getEngine(), request, type, !image);
        trackable->setOwnerInterface(this);
        arObjectInterfaceOf(getEngine())->extend(static_cast<long>(id), trackable);
        addObject(trackable);
        std::list<Location*> locations;
        if (!image) {
            locations.push_back(trackable->getTrackedLocation());
        } else if (request["locationIds"].isArray()) {
            for (const Json::Value& locationId : request["locationIds"]) {
                if (auto* l = dynamic_cast<Location*>(getEngine().getObject(locationId.asInt()))) {
                    locations.push_back(l);
                }
            }
        }
        trackable->setLocations(locations);
        if (auto drawables = ARObjectInterface::drawablesNamedBy(
                getEngine(), readString(request, "camDrawableIds"))) {
            trackable->setCamDrawables(*drawables);
        }
    }
    void setVisible(const Json::Value& request) {
        EngineLockGuard lock(getEngine());
        if (auto* trackable = get(request)) trackable->visible = readBool(request, "visible");
    }
    void setMatrices(const Json::Value& request) {
        EngineLockGuard lock(getEngine());
        Location* location = nullptr;
        if (request.isMember("locationId")) {
            location = dynamic_cast<Location*>(getEngine().getObject(request["locationId"].asInt()));
        } else if (auto* trackable = get(request)) {
            location = trackable->getTrackedLocation();
        }
        if (location == nullptr) return;
        location->setViewMatrix(readMatrix(request["view"]));
        location->setProjectionMatrix(readMatrix(request["projection"]));
        location->notifyLocationListener(location->getViewMatrix());
    }
    void destroy(const Json::Value& request) {
        EngineLockGuard lock(getEngine());
        if (ProbeTrackable* trackable = get(request)) getEngine().destroyObject(trackable);
    }

private:
    std::string kind_;
};

// "AR.i.touchProbeInterface.": setHits (hits: [{owner, drawable, parts, u, v, rect}], ids of
// registered objects, absent or unknown ones give no pointer; rect [x0, y0, x1, y1] in device
// coordinates limits a hit to rays through it), touchRenderCore (adds and removes an observer
// of the render core under the engine lock, as a request that makes a trackable does).
class TouchProbeInterface : public QuorvelInterfaceObject<QuorvelObject> {
public:
    struct Hit {
        long owner = 0;
        long drawable = 0;
        std::vector<std::string> parts;
        float u = 0, v = 0;
        float rect[4] = {-1, -1, 1, 1};
    };
    explicit TouchProbeInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override {
        const std::string p = "AR.i.touchProbeInterface.";
        registerMethod(table, p + "setHits", &TouchProbeInterface::setHits);
        registerMethod(table, p + "touchRenderCore", &TouchProbeInterface::touchRenderCore);
    }
    std::string getSnapshot() override { return std::string(); }
    void deleteObject(QuorvelObject* object) override { getEngine().deleteObject(object); }

    void setHits(const Json::Value& request) {
        EngineLockGuard lock(getEngine());
        hits.clear();
        for (const Json::Value& h : request["hits"]) {
            Hit hit;
            hit.owner = static_cast<long>(h["owner"].asInt64());
            hit.drawable = static_cast<long>(h["drawable"].asInt64());
            for (const Json::Value& part : h["parts"]) hit.parts.push_back(part.asString());
            hit.u = h["u"].asFloat();
            hit.v = h["v"].asFloat();
            if (h["rect"].isArray() && h["rect"].size() == 4) {
                for (int i = 0; i < 4; ++i) hit.rect[i] = h["rect"][i].asFloat();
            }
            hits.push_back(std::move(hit));
        }
    }
    void touchRenderCore(const Json::Value& /*request*/) {
        struct Quiet : SceneRenderObserver {
            void renderSceneForEye(int) override {}
            void renderScene() override {}
        } observer;
        EngineLockGuard lock(getEngine());
        if (SceneRenderCore* core = getEngine().getRenderCore()) {
            core->addObserver(observer);
            core->removeObserver(observer);
        }
    }

    // The hits along a ray, as the render core reports them: owners and drawables as pointers.
    std::list<sdk_render_core::HitOwnerPair> hitsAlong(const PVRTVec3& nearPoint,
                                                       const PVRTVec3& /*farPoint*/) {
        std::list<sdk_render_core::HitOwnerPair> out;
        for (const Hit& hit : hits) {
            if (nearPoint.x < hit.rect[0] || nearPoint.y < hit.rect[1] ||
                nearPoint.x > hit.rect[2] || nearPoint.y > hit.rect[3]) {
                continue;
            }
            sdk_render_core::HitOwnerPair pair;
            pair.owner = static_cast<const void*>(
                dynamic_cast<ARObject*>(getEngine().getObject(hit.owner)));
            pair.drawable = static_cast<void*>(
                dynamic_cast<Drawable*>(getEngine().getObject(hit.drawable)));
            pair.partNames = hit.parts;
            pair.u = hit.u;
            pair.v = hit.v;
            out.push_back(std::move(pair));
        }
        return out;
    }

    std::vector<Hit> hits;
};

// A scene on the real touch receptionist, with the AR object, drawable and probe interfaces and
// the three trackable kinds, over a renderer of 128 x 96 whose picking the touch probe's hit
// list replaces (unless `realPicking`). The renderer's game is made after the engine's, so that
// it is the live game whose view the renderer draws into and picks from.
struct TouchScene {
    using Gl = sdk_render_core::testing::CoreHarness::Gl;
    explicit TouchScene(bool realPicking = false, unsigned width = 128, unsigned height = 96,
                        Gl gl = Gl::Recorded)
        : scene(std::make_unique<SceneHarness>(options(realPicking))),
          render(std::make_unique<sdk_render_core::testing::CoreHarness>(width, height, "", gl)) {
        scene->renderCore()->core3DEngine = render->core.get();
        engine().surfaceChanged({static_cast<int>(width), static_cast<int>(height)});
    }
    ~TouchScene() {
        // The engine hands its renderables back to the renderer, which therefore goes last.
        scene.reset();
    }

    HarnessOptions options(bool realPicking) {
        HarnessOptions o;
        o.extraInterfaces = {arRow<ARObjectInterface>("ARObject"),
                             arRow<DrawableInterface>("Drawable"),
                             arRow<Drawable2dInterface>("Drawable2d"),
                             arRow<ARProbeInterface>("ARProbe")};
        o.extraInterfaces.push_back(arRow<TouchProbeInterface>("TouchProbe"));
        for (const char* kind : {"instant", "object", "image"}) {
            std::string shortName = kind == std::string("instant") ? "InstantTrackable"
                                    : kind == std::string("object") ? "ObjectTrackable"
                                                                     : "ImageTrackable";
            o.extraInterfaces.push_back(
                {shortName, [kind](QuorvelEngine& engine, const sdk::TrackerManager*) {
                     return std::make_unique<TrackableProbeInterface>(engine, kind);
                 }});
        }
        o.touchHandlerFactory = [this, realPicking](QuorvelEngine& engine,
                                                    const CallbackInterface& callbacks,
                                                    SceneRenderCore* core) {
            auto made = std::make_unique<TouchReceptionist>(engine, callbacks, core);
            receptionist = made.get();
            if (!realPicking) {
                auto* probe = dynamic_cast<TouchProbeInterface*>(
                    engine.getInterfaceReceptionist().getRuntimeInterface("TouchProbe"));
                made->setHitTester([probe](const PVRTVec3& a, const PVRTVec3& b) {
                    return probe->hitsAlong(a, b);
                });
            }
            return made;
        };
        return o;
    }

    // Feeds a touch line of a request table to the entry points.
    void feed(const std::string& phase, const Json::Value& touches) {
        TouchSet set;
        for (const Json::Value& t : touches) {
            if (!t.isArray() || t.size() != 3) continue;
            set.insert(TouchEvent{t[0].asUInt64(), t[1].asFloat(), t[2].asFloat()});
        }
        if (phase == "began") receptionist->touchesBegan(set);
        if (phase == "moved") receptionist->touchesMoved(set);
        if (phase == "ended") receptionist->touchesEnded(set);
        if (phase == "cancelled") receptionist->touchesCancelled(set);
    }
    TouchFeeder feeder() {
        return [this](const std::string& phase, const Json::Value& touches) {
            feed(phase, touches);
        };
    }
    std::vector<std::string> replay(const std::filesystem::path& table) {
        return replayRequestTable(*scene, loadRequestTable(table), feeder());
    }

    std::string ask(const std::string& text) { return scene->request(text).getText(); }
    QuorvelEngine& engine() { return scene->engine(); }
    SceneHarness& harness() { return *scene; }
    sdk_render_core::Core3DEngine& core() { return *render->core; }

    TouchReceptionist* receptionist = nullptr;
    std::unique_ptr<SceneHarness> scene;
    std::unique_ptr<sdk_render_core::testing::CoreHarness> render;
};

}  // namespace norvaso::sdk_core::testing
