#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/scene/resources/material.h"
#include "render/scene/resources/texture.h"
#include "render/scene/scene_testing.h"
#include "scene/media/video_drawable_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/request_table.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

template <class T>
InterfaceCreationRow videoRow(const char* name) {
    return {name, [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                return std::make_unique<T>(engine);
            }};
}

using S = VideoDrawable::State;

class VideoDrawableTest : public ::testing::Test {
public:
    VideoDrawableTest() : scene(options(render)) {}

    static testing::HarnessOptions options(sdk_render_core::testing::CoreHarness& render) {
        testing::HarnessOptions o;
        o.extraInterfaces = {videoRow<DrawableInterface>("Drawable"),
                             videoRow<Drawable2dInterface>("Drawable2d"),
                             videoRow<VideoDrawableInterface>("VideoDrawable")};
        o.core3DEngine = render.core.get();
        return o;
    }
    VideoDrawableInterface& interface() {
        return *dynamic_cast<VideoDrawableInterface*>(
            scene.engine().getInterfaceReceptionist().getRuntimeInterface("VideoDrawable"));
    }
    VideoDrawable* create(long id, const std::string& extra = "") {
        scene.request(R"({"is":"AR.i.videoDrawableInterface.createVideoDrawable","objectId":)" +
                      std::to_string(id) +
                      R"(,"enabled":true,"height":2,"uri":"https://example.com/v.mp4")" + extra +
                      "}");
        return interface().get(id);
    }
    void script(const std::string& method, const std::string& extra = "") {
        scene.request(R"({"is":"AR.i.videoDrawableInterface.)" + method + R"(","objectId":4)" +
                      extra + "}");
    }

    sdk_render_core::testing::CoreHarness render{128, 96};
    testing::SceneHarness scene;
};

TEST_F(VideoDrawableTest, RequestTableRunsAsAPageWould) {
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/media/video_drawables.jsonl";
    const auto failures = testing::replayRequestTable(scene, testing::loadRequestTable(table));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// Every playback state against every event, with the platform calls in order.
TEST_F(VideoDrawableTest, StateTableWithPlatformCalls) {
    // How each state is reached from a new drawable (pending plays ask for 3 loops).
    const std::vector<std::pair<S, std::function<void(VideoDrawableTest&, VideoDrawable&)>>> reach = {
        {S::NotLoaded, [](VideoDrawableTest&, VideoDrawable&) {}},
        {S::PlayPending, [](VideoDrawableTest& t, VideoDrawable&) { t.script("play", R"(,"loopTimes":3)"); }},
        {S::PlayPendingPaused,
         [](VideoDrawableTest& t, VideoDrawable&) {
             t.script("play", R"(,"loopTimes":3)");
             t.script("pause");
         }},
        {S::Stopped, [](VideoDrawableTest& t, VideoDrawable&) { t.interface().loaded(4); }},
        {S::LoadedPaused,
         [](VideoDrawableTest& t, VideoDrawable&) {
             t.script("play", R"(,"loopTimes":3)");
             t.script("pause");
             t.interface().loaded(4);
         }},
        {S::Playing,
         [](VideoDrawableTest& t, VideoDrawable&) {
             t.interface().loaded(4);
             t.script("play", R"(,"loopTimes":1)");
         }},
        {S::Paused,
         [](VideoDrawableTest& t, VideoDrawable&) {
             t.interface().loaded(4);
             t.script("play", R"(,"loopTimes":1)");
             t.script("pause");
         }},
        {S::EnginePaused,
         [](VideoDrawableTest& t, VideoDrawable& d) {
             t.interface().loaded(4);
             t.script("play", R"(,"loopTimes":1)");
             d.pause();
         }},
    };
    const std::vector<std::pair<const char*, std::function<void(VideoDrawableTest&, VideoDrawable&)>>> events = {
        {"loaded", [](VideoDrawableTest& t, VideoDrawable&) { t.interface().loaded(4); }},
        {"play", [](VideoDrawableTest& t, VideoDrawable&) { t.script("play", R"(,"loopTimes":2)"); }},
        {"stop", [](VideoDrawableTest& t, VideoDrawable&) { t.script("stop"); }},
        {"pause", [](VideoDrawableTest& t, VideoDrawable&) { t.script("pause"); }},
        {"resume", [](VideoDrawableTest& t, VideoDrawable&) { t.script("resume"); }},
        {"enginePause", [](VideoDrawableTest&, VideoDrawable& d) { d.pause(); }},
        {"engineResume", [](VideoDrawableTest&, VideoDrawable& d) { d.resume(); }},
        {"platformReports",
         [](VideoDrawableTest& t, VideoDrawable&) {
             t.interface().playbackStarted(4);
             t.interface().finishedPlaying(4);
             t.interface().error(4, "broken");
         }},
    };
    const std::string play3 = "videoDrawable_play(4, 3)", play2 = "videoDrawable_play(4, 2)",
                      play1 = "videoDrawable_play(4, 1)", stop = "videoDrawable_stop(4)",
                      pause = "videoDrawable_pause(4)", resume = "videoDrawable_resume(4)";
    struct Expected {
        S to;
        std::vector<std::string> calls;
    };
    // expected[state][event], states and events in the orders above.
    const Expected expected[8][8] = {
        // NotLoaded
        {{S::Stopped, {}}, {S::PlayPending, {}}, {S::Stopped, {stop}}, {S::NotLoaded, {}},
         {S::NotLoaded, {}}, {S::NotLoaded, {}}, {S::NotLoaded, {}}, {S::NotLoaded, {}}},
        // PlayPending
        {{S::Playing, {play3}}, {S::Playing, {stop, play2}}, {S::Stopped, {stop}},
         {S::PlayPendingPaused, {}}, {S::PlayPending, {}}, {S::PlayPending, {}},
         {S::PlayPending, {}}, {S::PlayPending, {}}},
        // PlayPendingPaused
        {{S::LoadedPaused, {}}, {S::Playing, {stop, play2}}, {S::Stopped, {stop}},
         {S::PlayPendingPaused, {}}, {S::PlayPending, {}}, {S::PlayPendingPaused, {}},
         {S::PlayPendingPaused, {}}, {S::PlayPendingPaused, {}}},
        // Stopped
        {{S::Stopped, {}}, {S::Playing, {play2}}, {S::Stopped, {stop}}, {S::Stopped, {}},
         {S::Playing, {play1}}, {S::Stopped, {}}, {S::Stopped, {}}, {S::Stopped, {}}},
        // LoadedPaused
        {{S::Stopped, {}}, {S::Playing, {stop, play2}}, {S::Stopped, {stop}},
         {S::LoadedPaused, {}}, {S::Playing, {play3}}, {S::LoadedPaused, {}},
         {S::LoadedPaused, {}}, {S::LoadedPaused, {}}},
        // Playing
        {{S::Stopped, {}}, {S::Playing, {stop, play2}}, {S::Stopped, {stop}},
         {S::Paused, {pause}}, {S::Playing, {}}, {S::EnginePaused, {pause}}, {S::Playing, {}},
         {S::Playing, {}}},
        // Paused
        {{S::Stopped, {}}, {S::Playing, {stop, play2}}, {S::Stopped, {stop}}, {S::Paused, {}},
         {S::Playing, {resume}}, {S::Paused, {}}, {S::Paused, {}}, {S::Paused, {}}},
        // EnginePaused
        {{S::Stopped, {}}, {S::Playing, {stop, play2}}, {S::Stopped, {stop}},
         {S::EnginePaused, {}}, {S::Playing, {resume}}, {S::EnginePaused, {}},
         {S::Playing, {resume}}, {S::EnginePaused, {}}},
    };
    for (size_t s = 0; s < reach.size(); ++s) {
        for (size_t e = 0; e < events.size(); ++e) {
            SCOPED_TRACE(std::string("state ") + std::to_string(s) + ", " + events[e].first);
            VideoDrawable* d = create(4);
            ASSERT_NE(d, nullptr);
            reach[s].second(*this, *d);
            ASSERT_EQ(d->getState(), reach[s].first);
            scene.platform.clear();
            events[e].second(*this, *d);
            EXPECT_EQ(d->getState(), expected[s][e].to);
            EXPECT_EQ(scene.platform.platformCalls(), expected[s][e].calls);
            scene.engine().destroyObject(d);
        }
    }
}

TEST_F(VideoDrawableTest, LoadedTellsTheScriptBeforePlayingAndLooksTheDrawableUpAgain) {
    VideoDrawable* d = create(4, R"(,"onLoadedTriggerActive":true)");
    ASSERT_NE(d, nullptr);
    script("play", R"(,"loopTimes":3)");
    scene.platform.clear();
    interface().loaded(4);
    const auto calls = scene.platform.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text(), "platform_callJavaScript(AR.om.getObjectForID(4).onLoaded())");
    EXPECT_EQ(calls[1].text(), "videoDrawable_play(4, 3)");
    // The script destroys the drawable in its onLoaded: nothing is played afterwards.
    d = create(5, R"(,"onLoadedTriggerActive":true)");
    scene.request(R"({"is":"AR.i.videoDrawableInterface.play","objectId":5,"loopTimes":2})");
    scene.platform.hook = [&](const testing::PlatformCall& call) {
        if (call.slot == "platform_callJavaScript")
            scene.request(R"({"is":"AR.i.contextInterface.destroy","objectId":5})");
    };
    scene.platform.clear();
    interface().loaded(5);
    scene.platform.hook = nullptr;
    EXPECT_EQ(scene.platform.platformCalls(), std::vector<std::string>{"videoDrawable_destroy(5)"});
    EXPECT_EQ(interface().get(5), nullptr);
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
}

TEST_F(VideoDrawableTest, AspectRatioSizesTheWidth) {
    struct Case {
        bool transparent;
        float width;
    };
    for (const Case c : {Case{false, 3.0f}, Case{true, 6.0f}}) {
        VideoDrawable* d = create(4, c.transparent ? R"(,"isTransparent":true)" : "");
        ASSERT_NE(d, nullptr);
        d->setHeight(2.0f);
        EXPECT_EQ(d->getWidth(), 0.0f);
        interface().updateVideoTextureId(4, 12, 1.5f, nullptr);
        EXPECT_EQ(d->getWidth(), c.width);
        EXPECT_EQ(d->getTexture()->getTextureId(), 12);
        // The same aspect again leaves the size alone.
        d->Drawable2d::setWidth(99.0f);
        interface().updateVideoTextureId(4, 13, 1.5f, nullptr);
        EXPECT_EQ(d->getWidth(), 99.0f);
        // All bits set: the texture is gone.
        interface().updateVideoTextureId(4, 0xFFFFFFFFu, 1.5f, nullptr);
        EXPECT_EQ(d->getWidth(), 0.0f);
        EXPECT_EQ(d->getAspectRatio(), -1.0f);
        EXPECT_EQ(d->getTexture()->getTextureId(), sdk_render_core::Texture::INVALID_TEXTURE_ID);
        EXPECT_TRUE(d->getTexture()->isExternal());
        scene.engine().destroyObject(d);
    }
}

TEST_F(VideoDrawableTest, FlippedTextureTransformGivesDefaultCornersAndCutFactorOne) {
    VideoDrawable* d = create(4, R"(,"isTransparent":true)");
    ASSERT_NE(d, nullptr);
    const float flip[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
    interface().updateVideoTextureId(4, 12, 1.0f, flip);
    const float defaults[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(d->textureCoordinates[i], defaults[i]) << i;
    auto* material = dynamic_cast<sdk_render_core::SingleTextureMaterial*>(d->getMaterial());
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->parameters.at("cutFactor"), 1.0f);
    // A scaled and shifted transform moves the corners.
    const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.25f, 0.25f, 0, 1};
    interface().updateVideoTextureId(4, 12, 1.0f, half);
    const float moved[8] = {0.25f, 0.25f, 0.75f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(d->textureCoordinates[i], moved[i]) << i;
    EXPECT_EQ(material->parameters.at("cutFactor"), -0.5f);
    // Engine pause and resume: a new material with the same cut.
    d->pause();
    EXPECT_EQ(d->getMaterial(), nullptr);
    d->resume();
    material = dynamic_cast<sdk_render_core::SingleTextureMaterial*>(d->getMaterial());
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->texture, d->getTexture());
    EXPECT_EQ(material->parameters.at("cutFactor"), -0.5f);
}

TEST_F(VideoDrawableTest, ScriptPauseSurvivesAnEnginePauseAndResume) {
    VideoDrawable* d = create(4);
    ASSERT_NE(d, nullptr);
    interface().loaded(4);
    script("play", R"(,"loopTimes":1)");
    scene.platform.clear();
    script("pause");
    scene.engine().pause();
    scene.engine().resume();
    scene.frame();
    EXPECT_EQ(scene.platform.platformCalls(), std::vector<std::string>{"videoDrawable_pause(4)"});
    EXPECT_EQ(d->getState(), S::Paused);
    EXPECT_NE(d->getMaterial(), nullptr);
    // Playing when the engine pauses: resumed by the frame after the engine's resume.
    script("resume");
    scene.platform.clear();
    scene.engine().pause();
    scene.engine().resume();
    EXPECT_EQ(d->getState(), S::EnginePaused);
    EXPECT_EQ(d->getMaterial(), nullptr);
    scene.frame();
    const std::vector<std::string> calls = {"videoDrawable_pause(4)", "videoDrawable_resume(4)"};
    EXPECT_EQ(scene.platform.platformCalls(), calls);
    EXPECT_EQ(d->getState(), S::Playing);
    EXPECT_NE(d->getMaterial(), nullptr);
}

TEST_F(VideoDrawableTest, DestroyReleasesThePlayerAndEveryMapEntry) {
    VideoDrawable* d = create(4);
    ASSERT_NE(d, nullptr);
    auto* flat = drawable2dInterfaceOf(scene.engine());
    auto* drawables = dynamic_cast<DrawableInterface*>(
        scene.engine().getInterfaceReceptionist().getRuntimeInterface("Drawable"));
    ASSERT_NE(flat->get(4), nullptr);
    scene.platform.clear();
    scene.request(R"({"is":"AR.i.contextInterface.destroy","objectId":4})");
    EXPECT_EQ(scene.platform.platformCalls(), std::vector<std::string>{"videoDrawable_destroy(4)"});
    EXPECT_EQ(interface().get(4), nullptr);
    EXPECT_EQ(flat->get(4), nullptr);
    EXPECT_EQ(drawables->get(4), nullptr);
    EXPECT_EQ(scene.engine().getObject(4), nullptr);
    // Reports for the gone id do nothing.
    interface().updateVideoTextureId(4, 1, 1.0f, nullptr);
    interface().loaded(4);
    EXPECT_EQ(scene.platform.platformCalls().size(), 1u);
}

}  // namespace
}  // namespace norvaso::sdk_core
