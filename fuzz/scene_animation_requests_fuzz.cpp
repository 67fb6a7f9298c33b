// Animation requests come from world pages. The input is read as a sequence of requests (curve
// texts with any parameters, start and end texts, group id lists, start, stop, pause and resume
// with any loop counts, destruction of animations and of their targets, raw request texts)
// interleaved with frames on a fake clock over the scene renderer on the no-op GL table.
// Nothing crashes, the engine lock is free after every step, a refused create leaves the
// registry as it was, and every text handed to the world's script is one well-formed statement.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "render/scene/scene_testing.h"
#include "scene/animation_geo/animation/animation_group_interface.h"
#include "scene/animation_geo/animation/animation_interface.h"
#include "scene/animation_geo/animation/model_animation.h"
#include "scene/animation_geo/animation/property_animation_interface.h"
#include "scene/animation_geo/easing/easing_curve.h"
#include "scene/core/json_converter.h"
#include "scene/media/circle_interface.h"
#include "scene/media/label_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/scene_fakes.h"
#include "scene/testing/statement_checker.h"

namespace {

using namespace norvaso::sdk_core;
namespace scene_testing = norvaso::sdk_core::testing;

constexpr long kTargets = 6;       // ids 1..3 circles, 4..6 labels
constexpr long kFirstAnimation = 100;

struct World {
    World() {
        scene_testing::HarnessOptions options;
        options.extraInterfaces = {scene_testing::interfaceRow<DrawableInterface>("Drawable"),
                                   scene_testing::interfaceRow<Drawable2dInterface>("Drawable2d"),
                                   scene_testing::interfaceRow<CircleInterface>("Circle"),
                                   scene_testing::interfaceRow<LabelInterface>("Label"),
                                   scene_testing::interfaceRow<AnimationInterface>("Animation"),
                                   scene_testing::interfaceRow<AnimationGroupInterface>("AnimationGroup"),
                                   scene_testing::interfaceRow<PropertyAnimationInterface>("PropertyAnimation"),
                                   scene_testing::interfaceRow<ModelAnimationInterface>("ModelAnimation")};
        options.participants = {};
        options.core3DEngine = render.core.get();
        scene = std::make_unique<scene_testing::SceneHarness>(options);
        render.game.resume();
        for (long id = 1; id <= kTargets; ++id) createTarget(id);
    }
    void createTarget(long id) {
        if (id <= 3) {
            scene->request(R"({"is":"AR.i.circleInterface.createCircle","objectId":)" + std::to_string(id) +
                           R"(,"radius":1})");
        } else {
            scene->request(R"({"is":"AR.i.labelInterface.createLabel","objectId":)" + std::to_string(id) +
                           R"(,"text":"a","height":1})");
        }
    }
    norvaso::sdk_render_core::testing::CoreHarness render{
        64, 48, "", norvaso::sdk_render_core::testing::CoreHarness::Gl::NoOp};
    std::unique_ptr<scene_testing::SceneHarness> scene;
    uint64_t clockMs = 0;
};

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    int16_t i16() { return static_cast<int16_t>((u8() << 8) | u8()); }
    std::string slice(size_t n) {
        n = std::min(n, size_ - at_);
        std::string text(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

const char* const kProperties[] = {"radius", "opacity", "height", "width", "scale", "rotate.heading",
                                   "rotate.global.y", "rotation", "offsetX", "translate.z", "scale.z",
                                   "latitude", "Radius", ""};

// A number text from the input, now and then one beyond float's range.
std::string numberText(Input& in) {
    const int16_t raw = in.i16();
    if (raw == INT16_MIN) return "1e39";
    if (raw == INT16_MAX) return "-1e300";
    return std::to_string(raw / 8.0);
}

// A start or end text: null (absent), a one-number array, or a malformed one.
std::string valueText(Input& in, bool& absent) {
    absent = false;
    switch (in.u8() % 7) {
    case 0: absent = true; return "";
    case 1: return "[]";
    case 2: return "[\"4\"]";
    case 3: return in.slice(in.u8() % 12);
    case 4: return "[" + numberText(in) + ",\"x\"]";
    default: return "[" + numberText(in) + "]";
    }
}

std::string curveText(Input& in) {
    size_t count = 0;
    const std::string* names = easingCurveNames(count);
    const uint8_t pick = in.u8();
    if (pick % 50 == 49) return in.slice(in.u8() % 24);
    Json::Value curve(Json::objectValue);
    if (pick % 50 < count) {
        curve["type"] = names[pick % 50];
    } else if (pick % 50 == 45) {
        curve["type"] = "Linear";
    } else if (pick % 50 == 46) {
        curve["type"] = Json::nullValue;
    }
    const uint8_t flags = in.u8();
    const char* keys[] = {"amplitude", "period", "overshoot"};
    for (int k = 0; k < 3; ++k) {
        switch ((flags >> (2 * k)) & 3) {
        case 1: curve[keys[k]] = in.i16() / 100.0; break;
        case 2: curve[keys[k]] = "big"; break;
        case 3: curve[keys[k]] = (flags & 0x40) ? Json::Value(Json::nullValue) : Json::Value(0.0); break;
        default: break;
        }
    }
    return JsonConverter::toJsonString(curve).getText();
}

std::string idListText(Input& in) {
    const uint8_t count = in.u8() % 7;
    if (count == 6) return std::to_string(kFirstAnimation);
    std::string text = "[";
    for (uint8_t i = 0; i < count; ++i) {
        if (i > 0) text += ",";
        const uint8_t kind = in.u8();
        switch (kind % 8) {
        case 0: text += "1.5"; break;
        case 1: text += "\"101\""; break;
        case 2: text += "4294967396"; break;
        default: text += std::to_string(kFirstAnimation + kind % 64); break;
        }
    }
    return text + "]";
}

void checkScripts(World& world) {
    for (const std::string& script : world.scene->platform.scripts()) {
        if (!scene_testing::checkStatement(script).ok) std::abort();
    }
    world.scene->platform.clear();
}

std::string request(World& world, const Json::Value& value) {
    const std::string reply = world.scene->request(JsonConverter::toJsonString(value).getText()).getText();
    if (world.scene->engine().lockDepthForTesting() != 0) std::abort();
    return reply;
}

void step(World& world, Input& in) {
    QuorvelEngine& engine = world.scene->engine();
    const uint8_t op = in.u8() % 13;
    const bool namesAnimation = op <= 8 || op == 12;
    const long animationId = namesAnimation ? kFirstAnimation + in.u8() % 64 : 0;
    Json::Value r(Json::objectValue);
    r["objectId"] = static_cast<Json::Int64>(animationId);
    const uint32_t before = engine.objectCount();
    switch (op) {
    case 0: {
        r["is"] = "AR.i.propertyAnimationInterface.createPropertyAnimation";
        const uint8_t target = in.u8();
        r["targetId"] = static_cast<Json::Int64>(target % 8 == 7 ? animationId : 1 + target % kTargets);
        const uint8_t property = in.u8() % (sizeof kProperties / sizeof kProperties[0] + 1);
        r["property"] = property < sizeof kProperties / sizeof kProperties[0] ? std::string(kProperties[property])
                                                                              : in.slice(in.u8() % 16);
        bool absent = false;
        const std::string start = valueText(in, absent);
        if (!absent) r["start"] = start;
        const std::string end = valueText(in, absent);
        if (!absent) r["end"] = end;
        const int16_t duration = in.i16();
        r["duration"] = duration == INT16_MIN ? 1e300 : duration / 4.0;
        r["easingCurve"] = curveText(in);
        r["onStartTriggerActive"] = (in.u8() & 1) != 0;
        r["onFinishTriggerActive"] = true;
        const std::string reply = request(world, r);
        const bool made = reply != "-1";
        if (engine.objectCount() != before + (made ? 1 : 0)) std::abort();
        if (made && reply != std::to_string(animationId)) std::abort();
        break;
    }
    case 1: {
        r["is"] = "AR.i.animationGroupInterface.createAnimationGroup";
        const uint8_t type = in.u8() % 4;
        r["type"] = type == 0 ? "parallel" : type == 1 ? "sequential" : type == 2 ? "Parallel" : "";
        r["animationIds"] = idListText(in);
        r["onStartTriggerActive"] = true;
        r["onFinishTriggerActive"] = (in.u8() & 1) != 0;
        const bool taken = engine.getObject(animationId) != nullptr;
        if (request(world, r) != std::to_string(animationId)) std::abort();
        const bool made = !taken && engine.getObject(animationId) != nullptr;
        if (engine.objectCount() != before + (made ? 1 : 0)) std::abort();
        break;
    }
    case 2:
        r["is"] = "AR.i.animationInterface.start";
        r["loopTimes"] = static_cast<int8_t>(in.u8());
        request(world, r);
        break;
    case 3: r["is"] = "AR.i.animationInterface.stop"; request(world, r); break;
    case 4: r["is"] = "AR.i.animationInterface.pause"; request(world, r); break;
    case 5: r["is"] = "AR.i.animationInterface.resume"; request(world, r); break;
    case 6: {
        r["is"] = "AR.i.animationInterface.isRunning";
        const std::string reply = request(world, r);
        if (reply != "true" && reply != "false") std::abort();
        break;
    }
    case 7: {
        const uint8_t flags = in.u8();
        r["is"] = (flags & 1) ? "AR.i.animationInterface.setOnStartTriggerActive"
                              : "AR.i.animationInterface.setOnFinishTriggerActive";
        r[(flags & 1) ? "onStartTriggerActive" : "onFinishTriggerActive"] = (flags & 2) != 0;
        request(world, r);
        break;
    }
    case 8:
        r["is"] = "AR.i.contextInterface.destroy";
        request(world, r);
        break;
    case 9: {
        const long target = 1 + in.u8() % kTargets;
        if (engine.getObject(target) != nullptr) {
            r["is"] = "AR.i.contextInterface.destroy";
            r["objectId"] = static_cast<Json::Int64>(target);
            request(world, r);
        } else {
            world.createTarget(target);
        }
        break;
    }
    case 10: {
        world.clockMs += in.u8() * 4u;
        world.scene->clock->set(norvaso::sdk_core::SceneTime{static_cast<int64_t>(1 + world.clockMs / 1000),
                                                            static_cast<int64_t>(world.clockMs % 1000) * 1000});
        world.scene->frame();
        if (engine.lockDepthForTesting() != 0) std::abort();
        break;
    }
    case 11: {
        const size_t length = static_cast<size_t>(in.u8()) << 8 | in.u8();
        world.scene->request(in.slice(length));
        if (engine.lockDepthForTesting() != 0) std::abort();
        break;
    }
    default:
        r["is"] = "AR.i.modelAnimationInterface.createModelAnimation";
        r["modelId"] = static_cast<Json::Int64>(1 + in.u8() % kTargets);
        r["animationId"] = "bend";
        request(world, r);
        if (engine.objectCount() != before) std::abort();
        break;
    }
    checkScripts(world);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    Input in(data, size);
    for (int steps = 0; in.more() && steps < 256; ++steps) step(*world, in);
    // Bounded state over a long run: every animation goes, the targets come back.
    QuorvelEngine& engine = world->scene->engine();
    std::vector<long> others;
    for (const auto& [id, object] : engine.getRegistry()) {
        if (id < 1 || id > kTargets) others.push_back(id);
    }
    for (long id : others) {
        if (QuorvelObject* object = engine.getObject(id)) engine.destroyObject(object);
    }
    for (long id = 1; id <= kTargets; ++id) {
        if (engine.getObject(id) == nullptr) world->createTarget(id);
    }
    if (engine.objectCount() != kTargets) std::abort();
    checkScripts(*world);
    return 0;
}
