// AR objects under any sequence of what worlds and trackers do to them: two AR objects (one of
// the image trackable's kind, which gives snapped locations back), three locations and four
// drawables (one holding its instance back, as a model before it loaded), with cam drawable
// texts, locations added, removed and replaced, drawables, locations and objects destroyed,
// rebuilds, camera mirroring, snapping on and off, visibility changes, timer ticks, snapped
// locations and drawn frames. After each step every live AR object holds exactly one instance
// per distinct live location and ready cam drawable, the renderer holds exactly those, and no
// location or drawable lists a dead object (ASan reports any use of one).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <set>
#include <string>

#include "render/scene/scene_testing.h"
#include "scene/objects/ar_object_testing.h"

namespace {

using namespace norvaso::sdk_core;
namespace fakes = norvaso::sdk_core::testing;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "scene_arobject_ops: %s\n", what);
        std::abort();
    }
}

struct World {
    explicit World(fakes::ARScene& a) : a(a) {
        for (int id = 1; id <= 4; ++id) {
            a.ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":)" +
                  std::to_string(id) + (id == 2 ? R"(,"mirrored":true)" : "") +
                  (id == 4 ? R"(,"pending":true)" : "") + "}");
        }
        a.ask(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":10,"x":1})");
        a.ask(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":11,"tracked":true})");
        a.ask(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":12,"z":-3})");
        a.ask(R"({"is":"AR.i.arProbeInterface.create","objectId":20,"locationIds":[10],)"
              R"("camDrawableIds":"[1]","snapToScreenEnabledOnExitFieldOfVision":true})");
        a.ask(R"({"is":"AR.i.arProbeInterface.create","objectId":21,"type":11,)"
              R"("locationIds":[11,12],"camDrawableIds":"[2,3]","screenSnapDelay":500,)"
              R"("onSnappedToScreenTriggerActive":true,"onDelayedSnapInterruptionTriggerActive":true})");
    }

    fakes::ProbeARObject* object(uint8_t b) { return a.object(20 + b % 2); }
    Location* location(uint8_t b) { return a.location(10 + b % 3); }
    fakes::PendingDrawable* drawable(uint8_t b) { return a.drawable(1 + b % 4); }

    std::string idText(Input& in) {
        const uint8_t count = in.next() % 6;
        if (count == 5) return in.next() % 2 == 0 ? "{}" : "[1,";
        std::string text = "[";
        for (uint8_t i = 0; i < count; ++i) {
            if (i > 0) text += ",";
            static const char* const elements[] = {"1", "2", "3", "4", "99", "5.0", "\"2\"",
                                                   "2147483648"};
            text += elements[in.next() % 8];
        }
        return text + "]";
    }

    void step(Input& in) {
        const uint8_t op = in.next() % 16;
        const uint8_t arg = in.next();
        QuorvelEngine& engine = a.engine();
        EngineLockGuard lock(engine);
        fakes::ProbeARObject* o = object(arg);
        switch (op) {
            case 0: {
                Json::Value request;
                request["is"] = "AR.i.arObjectInterface.setCamDrawables";
                request["objectId"] = 20 + arg % 2;
                request["camDrawableIds"] = idText(in);
                a.scene.request(request.toStyledString());
                break;
            }
            case 1:
                if (o != nullptr) o->addLocation(location(in.next()));
                break;
            case 2:
                if (o != nullptr) o->removeLocation(location(in.next()));
                break;
            case 3:
                engine.destroyObject(drawable(arg));
                break;
            case 4:
                engine.destroyObject(location(arg));
                break;
            case 5:
                if (o != nullptr) o->recreateRenderableInstances();
                break;
            case 6:
                engine.setCameraMirrored(arg % 2 == 1);
                break;
            case 7:
                if (o != nullptr) o->getScreenSnapper().setSnapToScreen(in.next() % 2 == 1);
                break;
            case 8:
                a.scene.clock->advanceMicroseconds(static_cast<int64_t>(in.next()) * 10000);
                a.scene.frame();
                if (o != nullptr) {
                    o->startSnapToScreenTimer();
                    o->updateSnapToScreenTimer();
                }
                break;
            case 9:
                if (o != nullptr) o->setVisible(!o->visible);
                break;
            case 10:
                if (o != nullptr) o->getScreenSnapper().takeOverActiveSnappingControl(location(in.next()));
                break;
            case 11:
                if (fakes::PendingDrawable* d = drawable(arg)) {
                    d->pending = in.next() % 2 == 1;
                    d->renderableChanged();
                }
                break;
            case 12:
                if (Location* l = location(arg)) {
                    l->setViewMatrix(PVRTMat4::Translation(0, 0, -static_cast<float>(in.next())));
                    l->notifyLocationListener(l->getViewMatrix());
                    l->setXYZ(1, 2, 3);
                }
                break;
            case 13:
                if (o != nullptr) {
                    std::list<Location*> list;
                    for (uint8_t n = in.next() % 4; n > 0; --n) {
                        if (Location* l = location(in.next())) list.push_back(l);
                    }
                    o->setLocations(list);
                }
                break;
            case 14:
                drawFrame();
                break;
            case 15:
                if (o != nullptr) engine.destroyObject(o);
                break;
        }
    }

    void drawFrame() {
        a.render.frameAt(frameTime += 16);
    }

    void verify() {
        QuorvelEngine& engine = a.engine();
        EngineLockGuard lock(engine);
        std::set<const void*> alive;
        for (const auto& entry : engine.getRegistry()) alive.insert(entry.second);
        size_t total = 0;
        for (uint8_t b = 0; b < 2; ++b) {
            fakes::ProbeARObject* o = object(b);
            if (o == nullptr) continue;
            std::set<long> locationIds;
            for (Location* l : o->getLocations()) {
                check(alive.count(l) != 0, "a dead location is listed");
                locationIds.insert(static_cast<long>(l->getId()));
            }
            size_t ready = 0;
            for (Drawable* d : o->getCamDrawables()) {
                check(alive.count(d) != 0, "a dead drawable is listed");
                if (!static_cast<fakes::PendingDrawable*>(d)->pending) ++ready;
            }
            check(o->instanceCount() == locationIds.size() * ready, "instances differ");
            for (const auto& entry : o->getRenderableInstances()) {
                check(locationIds.count(entry.first) != 0, "instances of a location not held");
            }
            total += o->instanceCount();
        }
        check(a.coreInstances() == total, "the renderer holds other instances");
        for (uint8_t b = 0; b < 3; ++b) {
            if (Location* l = location(b)) {
                for (LocationListener* listener : l->getListeners()) {
                    check(alive.count(dynamic_cast<ARObject*>(listener)) != 0,
                          "a location lists a dead object");
                }
            }
        }
        size_t objects = 0;
        for (uint8_t b = 0; b < 2; ++b) objects += object(b) != nullptr ? 1 : 0;
        for (uint8_t b = 0; b < 4; ++b) {
            if (Drawable* d = drawable(b)) {
                check(d->renderableListenerCount() <= objects, "a drawable lists a dead object");
            }
        }
    }

    fakes::ARScene& a;
    double frameTime = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fresh renderer and scene per input: nothing carries over.
    fakes::ARScene a;
    World world(a);
    Input in{data, size};
    for (int steps = 0; in.more() && steps < 256; ++steps) {
        world.step(in);
        world.verify();
        world.drawFrame();
    }
    return 0;
}
