// Touches as the view hands them over, with any identifiers, positions (no numbers, infinite,
// far outside the view), phases and times, with frames, clicks, hit lists, trackable visibility
// and location matrices changing between them. After each step the touch queues and hit lists
// stay bounded, the engine lock is free, and every text sent to the world's script is one
// statement of the forms the engine writes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scene/objects/touch_testing.h"
#include "scene/testing/statement_checker.h"

namespace {

using namespace norvaso::sdk_core;
namespace fakes = norvaso::sdk_core::testing;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
    float nextFloat() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = (bits << 8) | next();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "scene_touch: %s\n", what);
        std::abort();
    }
}

float position(Input& in) {
    static const float values[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, -0.5f, 1.5f, 1e30f, -1e30f,
                                   NAN, INFINITY, -INFINITY, -0.0f, 1e-30f};
    const uint8_t b = in.next();
    if (b < 200) return values[b % 14];
    return in.nextFloat();
}

struct World {
    explicit World(fakes::TouchScene& t) : t(t) {
        t.ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":1,"enabled":true,)"
              R"("onDragBeganTriggerActive":true,"onPanChangedTriggerActive":true,)"
              R"("onRotationEndedTriggerActive":true,"onScaleBeganTriggerActive":true,)"
              R"("onClickTriggerActive":true})");
        t.ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":2,"enabled":true})");
        t.ask(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":10,"tracked":true})");
        t.ask(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":11,"tracked":true})");
        t.ask(R"({"is":"AR.i.arProbeInterface.create","objectId":20,"locationIds":[10],)"
              R"("camDrawableIds":"[1,2]","onClickTriggerActive":true})");
        const char* flags = R"("onTrackingPlaneClickTriggerActive":true,)"
                            R"("onTrackingPlaneDragBeganTriggerActive":true,)"
                            R"("onTrackingPlaneDragChangedTriggerActive":true,)"
                            R"("onTrackingPlaneDragEndedTriggerActive":true)";
        t.ask(std::string(R"({"is":"AR.i.instantProbeInterface.create","objectId":30,"visible":true,"camDrawableIds":"[1]",)") + flags + "}");
        t.ask(std::string(R"({"is":"AR.i.imageProbeInterface.create","objectId":40,"visible":true,"locationIds":[11],"camDrawableIds":"[2,1]",)") + flags + "}");
        for (const char* flag :
             {"ScreenClick", "DragBegan", "DragChanged", "DragEnded", "PanBegan", "PanChanged",
              "PanEnded", "RotationBegan", "RotationChanged", "RotationEnded", "ScaleBegan",
              "ScaleChanged", "ScaleEnded", "2FingerGestureStarted", "2FingerGestureEnded"}) {
            t.ask(std::string(R"({"is":"AR.i.contextInterface.setOn)") + flag +
                  R"(TriggerActive","on)" + flag + R"(TriggerActive":true})");
        }
    }

    void step(Input& in) {
        const uint8_t op = in.next() % 8;
        switch (op) {
            case 0:
            case 1:
            case 2: {
                TouchSet set;
                const uint8_t count = in.next() % 7;
                for (uint8_t i = 0; i < count; ++i) {
                    const uint8_t idByte = in.next();
                    const uint64_t id = idByte < 240 ? idByte % 6 : ~uint64_t{0} - idByte;
                    set.insert(TouchEvent{id, position(in), position(in)});
                }
                switch (in.next() % 4) {
                    case 0: t.receptionist->touchesBegan(set); break;
                    case 1: t.receptionist->touchesMoved(set); break;
                    case 2: t.receptionist->touchesEnded(set); break;
                    default: t.receptionist->touchesCancelled(set); break;
                }
                break;
            }
            case 3: {
                static const int64_t steps[] = {0, 1, 16666666, 16666667, 8333333, 100000000};
                t.harness().clock->advanceNanoseconds(steps[in.next() % 6]);
                break;
            }
            case 4:
                t.engine().setScreenWasTouchedAtPosition(position(in), position(in), true);
                break;
            case 5: {
                std::string hits = R"({"is":"AR.i.touchProbeInterface.setHits","hits":[)";
                const uint8_t count = in.next() % 4;
                for (uint8_t i = 0; i < count; ++i) {
                    static const char* const entries[] = {
                        R"({"owner":20,"drawable":1,"parts":["a","b"]})",
                        R"({"owner":30,"drawable":1})", R"({"owner":40,"drawable":2})",
                        R"({"owner":20})", R"({"drawable":2})", R"({"owner":99,"drawable":98})",
                        R"({"owner":1,"drawable":20})",
                        R"({"owner":40,"drawable":1,"rect":[0,0,1,1]})"};
                    hits += (i ? "," : "") + std::string(entries[in.next() % 8]);
                }
                t.ask(hits + "]}");
                break;
            }
            case 6: {
                const uint8_t b = in.next();
                const char* kind = b % 2 ? "image" : "instant";
                const long id = b % 2 ? 40 : 30;
                t.ask(std::string(R"({"is":"AR.i.)") + kind + R"(ProbeInterface.setVisible","objectId":)" +
                      std::to_string(id) + R"(,"visible":)" + (b & 2 ? "true" : "false") + "}");
                break;
            }
            default: {
                const uint8_t b = in.next();
                Json::Value request;
                request["is"] = b % 2 ? "AR.i.imageProbeInterface.setMatrices"
                                      : "AR.i.instantProbeInterface.setMatrices";
                request["objectId"] = b % 2 ? 40 : 30;
                if (b % 2) request["locationId"] = 11;
                for (const char* which : {"view", "projection"}) {
                    Json::Value m(Json::arrayValue);
                    for (int i = 0; i < 16; ++i) {
                        const uint8_t e = in.next();
                        m.append(e < 128 ? (i % 5 == 0 ? 1.0 : 0.0) : static_cast<double>(position(in)));
                    }
                    request[which] = m;
                }
                t.ask(request.toStyledString());
                break;
            }
        }
    }

    void verify() {
        check(t.receptionist->queuedEvents() <= 4 * TouchReceptionist::kMaxQueuedEvents,
              "the touch queues grew past their bound");
        check(t.receptionist->hitEntries() <= 8 * TouchReceptionist::kMaxHitEntries,
              "the hit lists grew past their bound");
        check(t.engine().lockDepthForTesting() == 0, "the engine lock is still held");
        for (const std::string& text : t.harness().platform.scripts()) {
            const fakes::StatementCheck result = fakes::checkStatement(text);
            if (!result.ok) {
                std::fprintf(stderr, "scene_touch: %s\n  %s\n", result.error.c_str(), text.c_str());
                std::abort();
            }
        }
        t.harness().platform.clear();
    }

    fakes::TouchScene& t;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fakes::TouchScene t;
    World world(t);
    Input in{data, size};
    for (int steps = 0; in.more() && steps < 512; ++steps) {
        world.step(in);
        if (in.next() % 3 == 0) t.harness().frame();
        world.verify();
    }
    t.harness().frame();
    world.verify();
    return 0;
}
