#pragma once

// The scene of the animation tests: an engine on the fakes with the drawable and animation
// interfaces, over a scene renderer on the 3D engine's fake clock; frames at chosen animation
// times; replies and script texts as text.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/scene/scene_testing.h"
#include "scene/animation_geo/animation/animation_group_interface.h"
#include "scene/animation_geo/animation/animation_interface.h"
#include "scene/animation_geo/animation/model_animation.h"
#include "scene/animation_geo/animation/property_animation_interface.h"
#include "scene/media/animated_image_drawable_interface.h"
#include "scene/media/circle_interface.h"
#include "scene/media/image_drawable_interface.h"
#include "scene/media/image_resource_interface.h"
#include "scene/media/label_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/scene_fakes.h"

namespace norvaso::sdk_core::animation_testing {

inline testing::HarnessOptions animationOptions(sdk_render_core::Core3DEngine* core) {
    testing::HarnessOptions o;
    o.extraInterfaces = {testing::interfaceRow<DrawableInterface>("Drawable"),
                         testing::interfaceRow<Drawable2dInterface>("Drawable2d"),
                         testing::interfaceRow<CircleInterface>("Circle"),
                         testing::interfaceRow<LabelInterface>("Label"),
                         testing::interfaceRow<ImageResourceInterface>("ImageResource"),
                         testing::interfaceRow<ImageDrawableInterface>("ImageDrawable"),
                         testing::interfaceRow<AnimatedImageDrawableInterface>("AnimatedImageDrawable"),
                         testing::interfaceRow<AnimationInterface>("Animation"),
                         testing::interfaceRow<AnimationGroupInterface>("AnimationGroup"),
                         testing::interfaceRow<PropertyAnimationInterface>("PropertyAnimation"),
                         testing::interfaceRow<ModelAnimationInterface>("ModelAnimation")};
    o.participants = {};
    o.core3DEngine = core;
    return o;
}

class AnimationScene {
public:
    // The engine's application is a game of the 3D engine too; clips run on the renderer's
    // game, which must be the current one when models load.
    AnimationScene() : scene(animationOptions(render.core.get())) { render.game.resume(); }

    // The scene renderer's frame (clip events, new model instances) and then the engine's, both
    // at `ms` of animation time.
    void frameAt(uint64_t ms) {
        render.frameAt(static_cast<double>(ms));
        engineFrameAt(ms);
    }
    // The engine's frame alone.
    void engineFrameAt(uint64_t ms) {
        scene.clock->set(SceneTime{static_cast<int64_t>(1 + ms / 1000), static_cast<int64_t>(ms % 1000) * 1000});
        scene.frame();
    }
    std::string request(const std::string& text) {
        std::string reply = scene.request(text).getText();
        EXPECT_EQ(scene.engine().lockDepthForTesting(), 0) << text;
        return reply;
    }
    // The script texts since the last call.
    std::vector<std::string> takeScripts() {
        std::vector<std::string> scripts = scene.platform.scripts();
        scene.platform.clear();
        return scripts;
    }
    AnimationInterface& animations() { return interface<AnimationInterface>("Animation"); }
    Animation* animation(long id) { return animations().get(id); }
    Circle* circle(long id) { return interface<CircleInterface>("Circle").get(id); }

    template <class T>
    T& interface(const char* name) {
        return *dynamic_cast<T*>(scene.engine().getInterfaceReceptionist().getRuntimeInterface(name));
    }

    void createCircle(long id, float radius) {
        request(R"({"is":"AR.i.circleInterface.createCircle","objectId":)" + std::to_string(id) +
                R"(,"radius":)" + std::to_string(radius) + "}");
    }
    // A property animation as the page library sends it; answers the reply.
    std::string createProperty(long id, long target, const std::string& property,
                               const std::string& start, const std::string& end, double duration,
                               const std::string& curve = "linear", bool onFinish = true) {
        auto quoted = [](const std::string& raw) {
            std::string out;
            for (char c : raw) {
                if (c == '"' || c == '\\') out += '\\';
                out += c;
            }
            return out;
        };
        std::string text = R"({"is":"AR.i.propertyAnimationInterface.createPropertyAnimation","objectId":)" +
                           std::to_string(id) + R"(,"targetId":)" + std::to_string(target) +
                           R"(,"property":")" + property + R"(","end":")" + quoted(end) + R"(","duration":)" +
                           std::to_string(duration) + R"(,"easingCurve":"{\"type\":\")" + curve +
                           R"(\"}","onStartTriggerActive":true,"onFinishTriggerActive":)" +
                           (onFinish ? "true" : "false");
        text += start.empty() ? R"(,"start":null})" : R"(,"start":")" + quoted(start) + R"("})";
        return request(text);
    }
    void start(long id, int loopTimes) {
        request(R"({"is":"AR.i.animationInterface.start","objectId":)" + std::to_string(id) +
                R"(,"loopTimes":)" + std::to_string(loopTimes) + "}");
    }
    void call(const char* method, long id) {
        request(std::string(R"({"is":"AR.i.animationInterface.)") + method + R"(","objectId":)" +
                std::to_string(id) + "}");
    }
    bool isRunning(long id) {
        return request(R"({"is":"AR.i.animationInterface.isRunning","objectId":)" + std::to_string(id) + "}") ==
               "true";
    }
    void destroy(long id) {
        request(R"({"is":"AR.i.contextInterface.destroy","objectId":)" + std::to_string(id) + "}");
    }

    // The renderer outlives the engine, whose shutdown hands its renderables back to it.
    sdk_render_core::testing::CoreHarness render{128, 96};
    testing::SceneHarness scene;
};

inline std::string onFinish(long id) { return "AR.om.getObjectForID(" + std::to_string(id) + ").onFinish()"; }
inline std::string onStart(long id) { return "AR.om.getObjectForID(" + std::to_string(id) + ").onStart()"; }

}  // namespace norvaso::sdk_core::animation_testing
