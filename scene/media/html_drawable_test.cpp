#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/resources/texture.h"
#include "render/scene/scene_testing.h"
#include "scene/core/script_text.h"
#include "scene/media/html_drawable_interface.h"
#include "scene/media/html_render_service.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/media_backends.h"
#include "scene/testing/request_table.h"
#include "sdk/runtime/service_identifier.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

template <class T>
InterfaceCreationRow htmlRow(const char* name) {
    return {name, [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                return std::make_unique<T>(engine);
            }};
}

class HtmlDrawableTest : public ::testing::Test {
protected:
    HtmlDrawableTest() : scene(options(render)) {}

    static testing::HarnessOptions options(sdk_render_core::testing::CoreHarness& render) {
        testing::HarnessOptions o;
        o.extraInterfaces = {htmlRow<DrawableInterface>("Drawable"),
                             htmlRow<Drawable2dInterface>("Drawable2d"),
                             htmlRow<HtmlDrawableInterface>("HtmlDrawable")};
        o.core3DEngine = render.core.get();
        o.services = [](const universal_sdk::ServiceIdentifier& id,
                        universal_sdk::ServiceManager& manager,
                        QuorvelEngine& engine) -> std::unique_ptr<universal_sdk::Service> {
            if (!(id == universal_sdk::ServiceIdentifier::HtmlRenderer)) return nullptr;
            return std::make_unique<HtmlRenderService>(manager, engine.getCallbackInterface());
        };
        return o;
    }
    HtmlDrawableInterface& interface() {
        return *dynamic_cast<HtmlDrawableInterface*>(
            scene.engine().getInterfaceReceptionist().getRuntimeInterface("HtmlDrawable"));
    }
    HtmlDrawable* create(long id, int width, int height, const std::string& extra = "") {
        scene.request(R"({"is":"AR.i.htmlDrawableInterface.createHtmlDrawable","objectId":)" +
                      std::to_string(id) + R"(,"enabled":true,"width":2,"viewportWidth":)" +
                      std::to_string(width) + R"(,"viewportHeight":)" + std::to_string(height) +
                      R"(,"htmlOrUri":"{\"html\":\"<p>page</p>\"}")" + extra + "}");
        return interface().get(id);
    }
    HtmlRenderService* service() {
        return dynamic_cast<HtmlRenderService*>(
            scene.engine()
                .getServiceManager()
                .getServiceForName(universal_sdk::ServiceIdentifier::HtmlRenderer)
                .get());
    }
    // The platform calls made by `step`, as their texts.
    template <class Step>
    std::vector<std::string> callsOf(Step&& step) {
        scene.platform.clear();
        step();
        return scene.platform.platformCalls();
    }

    sdk_render_core::testing::CoreHarness render{128, 96};
    testing::SceneHarness scene;
};

TEST_F(HtmlDrawableTest, RequestTableRunsAsAPageWould) {
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/media/html_drawables.jsonl";
    const auto failures = testing::replayRequestTable(scene, testing::loadRequestTable(table));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST_F(HtmlDrawableTest, PageBitmapsSizeTheTextureAndItsCoordinates) {
    struct Case {
        int viewportWidth, viewportHeight;
        long lengthDelta;
        bool accepted;
        int textureWidth, textureHeight;
    };
    for (const Case c : {Case{256, 128, 0, true, 256, 128}, Case{300, 100, 0, true, 512, 128},
                         Case{300, 100, -1, false, 1, 1}, Case{300, 100, 4, false, 1, 1},
                         Case{0, 100, 0, false, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.viewportWidth) + "x" + std::to_string(c.viewportHeight) +
                     " delta " + std::to_string(c.lengthDelta));
        HtmlDrawable* d = create(5, c.viewportWidth, c.viewportHeight);
        ASSERT_NE(d, nullptr);
        const float heightBefore = d->getHeight();
        const long length = static_cast<long>(c.viewportWidth) * c.viewportHeight * 4 + c.lengthDelta;
        std::vector<unsigned char> bitmap(static_cast<size_t>(std::max(length, 1L)), 200);
        // A bitmap taken changes the height with the viewport since the last width.
        d->setViewportHeight(static_cast<uint32_t>(c.viewportHeight) * 2);
        d->setViewportHeight(static_cast<uint32_t>(c.viewportHeight));
        interface().updateHtmlDrawableTexture(5, bitmap.data(), static_cast<unsigned long>(length));
        EXPECT_EQ(d->getTexture()->getWidth(), c.textureWidth);
        EXPECT_EQ(d->getTexture()->getHeight(), c.textureHeight);
        const float u = c.accepted ? static_cast<float>(c.viewportWidth) / c.textureWidth : 1.0f;
        const float v = c.accepted ? static_cast<float>(c.viewportHeight) / c.textureHeight : 1.0f;
        const float expected[8] = {0, v, u, v, 0, 0, u, 0};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(d->textureCoordinates[i], expected[i]) << i;
        EXPECT_EQ(d->getHeight(), heightBefore);
        if (c.accepted) {
            // No bytes: back to the transparent pixel, the coordinates as they were.
            interface().updateHtmlDrawableTexture(5, nullptr, 0);
            EXPECT_EQ(d->getTexture()->getWidth(), 1);
            EXPECT_EQ(d->textureCoordinates[2], u);
        }
        scene.engine().destroyObject(d);
    }
}

TEST_F(HtmlDrawableTest, WidthKeepsThePageAspectUntilTheNextWidthOrBitmap) {
    HtmlDrawable* d = create(5, 256, 128);
    ASSERT_NE(d, nullptr);
    d->setWidth(2.0f);
    EXPECT_EQ(d->getHeight(), 1.0f);
    scene.request(R"({"is":"AR.i.htmlDrawableInterface.setViewportHeight","objectId":5,"viewportHeight":256})");
    EXPECT_EQ(d->getHeight(), 1.0f);
    std::vector<unsigned char> bitmap(256 * 256 * 4, 7);
    interface().updateHtmlDrawableTexture(5, bitmap.data(), bitmap.size());
    EXPECT_EQ(d->getHeight(), 2.0f);
    // Paused, a bitmap is ignored; resumed, the transparent pixel again, the width kept.
    d->pause();
    EXPECT_EQ(d->getMaterial(), nullptr);
    interface().updateHtmlDrawableTexture(5, bitmap.data(), bitmap.size());
    d->resume();
    EXPECT_EQ(d->getTexture()->getWidth(), 1);
    EXPECT_NE(d->getMaterial(), nullptr);
    EXPECT_EQ(d->getWidth(), 2.0f);
}

TEST_F(HtmlDrawableTest, ClickForwardsAMouseEventAtTheViewportPixel) {
    HtmlDrawable* d = create(5, 256, 256, R"(,"clickThroughEnabled":true)");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->handlesClick());
    const auto calls = callsOf([&] { d->clicked(0.5f, 0.25f); });
    ASSERT_EQ(calls.size(), 1u);
    const std::string script =
        "var el = document.elementFromPoint(128,64);var evt = document.createEvent(\"MouseEvents\");"
        "evt.initMouseEvent(\"click\",true,true,window,1,128,64,128,64,false,false,false,false,0,null);"
        "el.dispatchEvent(evt);";
    std::string literal;
    script_text::appendStringLiteral(literal, script);
    EXPECT_EQ(calls[0], "htmlRenderer_EvaluateJs(5, " + literal + ")");
}

TEST_F(HtmlDrawableTest, OnLoadedOncePerRequestedContent) {
    ASSERT_NE(create(5, 64, 64, R"(,"onLoadedTriggerActive":true)"), nullptr);
    scene.platform.clear();
    interface().finishedLoading(5);
    interface().finishedLoading(5);
    EXPECT_EQ(scene.platform.scripts().size(), 1u);
    scene.request(R"({"is":"AR.i.htmlDrawableInterface.setUri","objectId":5,"uri":"https://example.com/x"})");
    interface().finishedLoading(5);
    interface().finishedLoading(77);
    interface().errorLoadingHtml(5, "not passed on");
    const std::vector<std::string> expected = {"AR.om.getObjectForID(5).onLoaded()",
                                               "AR.om.getObjectForID(5).onLoaded()"};
    EXPECT_EQ(scene.platform.scripts(), expected);
}

TEST_F(HtmlDrawableTest, NavigationIsAnsweredByTheFlagAndToldWhenWanted) {
    struct Case {
        bool allow, trigger;
        const char* url;
        bool answer;
    };
    for (const Case c : {Case{true, false, "https://example.com/next", true},
                         Case{false, true, "https://example.com/next", false},
                         Case{true, true, "https://example.com/next", true},
                         Case{false, false, "https://example.com/next", false},
                         Case{true, true, "file:///etc/passwd", false}}) {
        SCOPED_TRACE(std::string(c.url) + (c.allow ? " allow" : "") + (c.trigger ? " trigger" : ""));
        HtmlDrawable* d = create(5, 64, 64);
        ASSERT_NE(d, nullptr);
        d->flags.allowDocumentLocationChanges = c.allow;
        d->flags.onDocumentLocationChangedTriggerActive = c.trigger;
        scene.platform.clear();
        EXPECT_EQ(interface().onDocumentLocationChange(5, c.url), c.answer);
        const auto scripts = scene.platform.scripts();
        if (c.trigger) {
            ASSERT_EQ(scripts.size(), 1u);
            EXPECT_NE(scripts[0].find(c.url), std::string::npos) << scripts[0];
        } else {
            EXPECT_TRUE(scripts.empty());
        }
        scene.engine().destroyObject(d);
    }
    EXPECT_FALSE(interface().onDocumentLocationChange(5, "https://example.com"));
}

TEST_F(HtmlDrawableTest, EndOfFrameShowsDrawnAndHidesDroppedRenderersOnce) {
    ASSERT_NE(create(5, 64, 64), nullptr);
    ASSERT_NE(create(3, 64, 64), nullptr);
    HtmlRenderService* html = service();
    ASSERT_NE(html, nullptr);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Frame n: both drawn (5 reported twice, the later report wins).
    auto frameN = callsOf([&] {
        html->update(5, m, 9.0f, 0.25f);
        m[12] = 2.0f;
        html->update(3, m, 1.0f, 1.0f);
        html->update(5, m, 7.0f, 0.5f);
        scene.frame();
    });
    ASSERT_EQ(frameN.size(), 2u);
    EXPECT_EQ(frameN[0].rfind("htmlRenderer_UpdateTransformation(3, ", 0), 0u) << frameN[0];
    EXPECT_NE(frameN[1].find("(5, [1,0,0,0,0,1,0,0,0,0,1,0,2,0,0,1], 7, 0.5)"),
              std::string::npos)
        << frameN[1];
    // Frame n + 1: only 5 drawn; 3 is hidden first.
    auto frameN1 = callsOf([&] {
        html->update(5, m, 7.0f, 0.5f);
        scene.frame();
    });
    ASSERT_EQ(frameN1.size(), 2u);
    EXPECT_EQ(frameN1[0], "htmlRenderer_SetHidden(3)");
    EXPECT_EQ(frameN1[1].rfind("htmlRenderer_UpdateTransformation(5, ", 0), 0u);
    // Frame n + 2: nothing drawn: 5 hidden, nothing for 3.
    EXPECT_EQ(callsOf([&] { scene.frame(); }), std::vector<std::string>{"htmlRenderer_SetHidden(5)"});
    EXPECT_TRUE(callsOf([&] { scene.frame(); }).empty());
}

TEST_F(HtmlDrawableTest, EndOfFrameSettlesItsMapsBeforeCallingOut) {
    ASSERT_NE(create(3, 64, 64), nullptr);
    ASSERT_NE(create(5, 64, 64), nullptr);
    HtmlRenderService* html = service();
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    html->update(3, m, 1.0f, 1.0f);
    html->update(5, m, 1.0f, 1.0f);
    // Inside the first call out, a request destroys drawable 5 and the renderer reports it
    // drawn again for the next frame.
    bool inside = false;
    scene.platform.hook = [&](const testing::PlatformCall& call) {
        if (inside || call.slot != "htmlRenderer_UpdateTransformation") return;
        inside = true;
        EXPECT_EQ(call.lockDepth, 0);
        EXPECT_TRUE(html->currentFrame().empty());
        EXPECT_EQ(html->previousFrame().size(), 2u);
        scene.request(R"({"is":"AR.i.contextInterface.destroy","objectId":5})");
        html->update(3, m, 2.0f, 1.0f);
    };
    const auto calls = callsOf([&] { scene.frame(); });
    scene.platform.hook = nullptr;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], "htmlRenderer_Destroy(5)");
    EXPECT_EQ(calls[2].rfind("htmlRenderer_UpdateTransformation(5, ", 0), 0u);
    EXPECT_EQ(html->currentFrame().size(), 1u);
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
    // The next end of frame hides 5 and shows 3 with the report made during the call.
    const auto next = callsOf([&] { scene.frame(); });
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0], "htmlRenderer_SetHidden(5)");
    EXPECT_NE(next[1].find("(3, "), std::string::npos);
}

TEST_F(HtmlDrawableTest, PausingTheEngineHidesEveryShownRenderer) {
    ASSERT_NE(create(3, 64, 64), nullptr);
    ASSERT_NE(create(5, 64, 64), nullptr);
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    service()->update(3, m, 1.0f, 1.0f);
    service()->update(5, m, 1.0f, 1.0f);
    scene.frame();
    const auto calls = callsOf([&] { scene.engine().pause(); });
    const std::vector<std::string> hides = {"htmlRenderer_SetHidden(3)", "htmlRenderer_SetHidden(5)"};
    EXPECT_EQ(calls, hides);
    // Paused, the frame's end of render skips the service.
    EXPECT_TRUE(callsOf([&] { scene.frame(); }).empty());
    EXPECT_EQ(service()->getState(), universal_sdk::ServiceState::Paused);
}

TEST_F(HtmlDrawableTest, RenderableComesFromTheHtmlServiceOfTheRenderersEngine) {
    HtmlDrawable* d = create(5, 64, 64);
    ASSERT_NE(d, nullptr);
    // The renderer's engine has no HTML service yet: no renderable, asked again later.
    EXPECT_EQ(d->getArRenderable(), nullptr);
    render.engine.services.registerService(
        std::make_unique<HtmlRenderService>(render.engine.services, scene.engine().getCallbackInterface()));
    auto* renderable = dynamic_cast<sdk_render_core::HtmlRenderable*>(d->getArRenderable());
    ASSERT_NE(renderable, nullptr);
    EXPECT_EQ(renderable->getHtmlId(), 5);
    EXPECT_EQ(renderable->material, d->getMaterial());
    EXPECT_EQ(d->getArRenderable(), renderable);
}

TEST_F(HtmlDrawableTest, ScriptedRendererShowsThePagePhotographAndAsksBeforeNavigating) {
    std::ifstream file(testing::mediaMaterial() / "page_256x128.rgba", std::ios::binary);
    const std::vector<uint8_t> photo((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(photo.size(), 256u * 128u * 4u);
    testing::ScriptedHtmlRenderer renderer(
        {[&](long id, const unsigned char* bytes, unsigned long length) {
             interface().updateHtmlDrawableTexture(id, bytes, length);
         },
         [&](long id) { interface().finishedLoading(id); },
         [&](long id, const std::string& url) { return interface().onDocumentLocationChange(id, url); }},
        [&](unsigned width, unsigned height) {
            return width == 256 && height == 128 ? photo : std::vector<uint8_t>(width * height * 4, 0);
        });
    scene.platform.hook = [&](const testing::PlatformCall& call) { renderer.serve(call); };
    scene.request(R"({"is":"AR.i.htmlDrawableInterface.createHtmlDrawable","objectId":5,"enabled":true,)"
                  R"("width":2,"viewportWidth":256,"viewportHeight":128,"onLoadedTriggerActive":true,)"
                  R"("onDocumentLocationChangedTriggerActive":true,)"
                  R"("htmlOrUri":"{\"uri\":\"https://example.com/page\"}"})");
    HtmlDrawable* d = interface().get(5);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(scene.platform.scripts(), std::vector<std::string>{"AR.om.getObjectForID(5).onLoaded()"});
    // The page bitmap is the texture, byte for byte, and fills the drawable.
    ASSERT_TRUE(d->getTexture()->hasPendingData());
    EXPECT_EQ(d->getTexture()->getWidth(), 256);
    EXPECT_EQ(d->getTexture()->getHeight(), 128);
    EXPECT_EQ(std::memcmp(d->getTexture()->pendingData(), photo.data(), photo.size()), 0);
    EXPECT_EQ(d->textureCoordinates[2], 1.0f);
    EXPECT_EQ(d->textureCoordinates[1], 1.0f);
    EXPECT_EQ(d->getHeight(), 1.0f);
    // Navigation: refused until the script allows it; the script hears of both.
    EXPECT_FALSE(renderer.navigate(5, "https://example.com/next"));
    EXPECT_EQ(renderer.renderers[5].location, "https://example.com/page");
    scene.request(R"({"is":"AR.i.htmlDrawableInterface.setAllowDocumentLocationChanges","objectId":5,)"
                  R"("allowDocumentLocationChanges":true})");
    EXPECT_TRUE(renderer.navigate(5, "https://example.com/next"));
    EXPECT_EQ(renderer.renderers[5].location, "https://example.com/next");
    EXPECT_EQ(scene.platform.scripts().size(), 3u);
    scene.request(R"({"is":"AR.i.htmlDrawableInterface.evalJavaScript","objectId":5,"js":"go();"})");
    EXPECT_EQ(renderer.renderers[5].scripts, std::vector<std::string>{"go();"});
    // Shown while drawn, hidden the frame after.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    service()->update(5, m, 1.0f, 1.0f);
    scene.frame();
    EXPECT_FALSE(renderer.renderers[5].hidden);
    scene.frame();
    EXPECT_TRUE(renderer.renderers[5].hidden);
    scene.request(R"({"is":"AR.i.contextInterface.destroy","objectId":5})");
    scene.platform.hook = nullptr;
    EXPECT_TRUE(renderer.renderers.empty());
}

// A page's requests, the platform's reports and the frame loop on three threads: every report
// meets its drawable whole or not at all, and the lock is free at the end.
TEST_F(HtmlDrawableTest, RequestsReportsAndFramesOnThreeThreads) {
    std::atomic<bool> stop{false};
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::thread page([&] {
        for (int i = 0; i < 300; ++i) {
            const std::string id = std::to_string(i % 4);
            scene.request(R"({"is":"AR.i.htmlDrawableInterface.createHtmlDrawable","objectId":)" + id +
                          R"(,"width":1,"viewportWidth":64,"viewportHeight":32,"onLoadedTriggerActive":true,)"
                          R"("htmlOrUri":"{\"uri\":\"https://example.com/\"}"})");
            scene.request(R"({"is":"AR.i.htmlDrawableInterface.setViewportWidth","objectId":)" + id +
                          R"(,"viewportWidth":)" + std::to_string(16 + i % 48) + "}");
            if (i % 3 == 0) scene.request(R"({"is":"AR.i.contextInterface.destroy","objectId":)" + id + "}");
        }
        stop = true;
    });
    std::thread platform([&] {
        std::vector<unsigned char> bitmap(64 * 32 * 4, 9);
        for (long i = 0; !stop; ++i) {
            interface().finishedLoading(i % 4);
            interface().updateHtmlDrawableTexture(i % 4, bitmap.data(), bitmap.size());
            interface().onDocumentLocationChange(i % 4, "https://example.com/next");
        }
    });
    std::thread frames([&] {
        while (!stop) {
            {
                EngineLockGuard lock(scene.engine());
                if (HtmlRenderService* html = service()) {
                    for (long id = 0; id < 4; ++id) html->update(id, m, 1.0f, 1.0f);
                }
            }
            scene.frame();
        }
    });
    page.join();
    platform.join();
    frames.join();
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
    for (const auto& [id, drawable] : interface().getObjects()) {
        EXPECT_EQ(scene.engine().getObject(id), drawable);
    }
}

}  // namespace
}  // namespace norvaso::sdk_core
