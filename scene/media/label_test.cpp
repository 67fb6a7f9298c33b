#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <string>

#include "render/scene/resources/texture.h"
#include "render/scene/scene_testing.h"
#include "scene/media/label_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/pango_label_painter.h"
#include "scene/testing/request_table.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

template <class T>
InterfaceCreationRow labelRow(const char* name) {
    return {name, [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                return std::make_unique<T>(engine);
            }};
}

class LabelTest : public ::testing::Test {
protected:
    LabelTest() : scene(options(render)) {
        scene.platform.results.labelWidth = 128;
        scene.platform.results.labelHeight = 32;
    }
    static testing::HarnessOptions options(sdk_render_core::testing::CoreHarness& render) {
        testing::HarnessOptions o;
        o.extraInterfaces = {labelRow<DrawableInterface>("Drawable"),
                             labelRow<Drawable2dInterface>("Drawable2d"),
                             labelRow<LabelInterface>("Label")};
        o.core3DEngine = render.core.get();
        return o;
    }
    Label* label(long id) {
        auto* labels = dynamic_cast<LabelInterface*>(
            scene.engine().getInterfaceReceptionist().getRuntimeInterface("Label"));
        return labels != nullptr ? labels->get(id) : nullptr;
    }
    std::string request(const std::string& text) { return scene.request(text).getText(); }
    // The texts the platform was asked to draw, as string literals.
    std::vector<std::string> drawnTexts() {
        std::vector<std::string> texts;
        for (const auto& call : scene.platform.calls())
            if (call.slot == "label_drawText") texts.push_back(call.arguments.at(0));
        return texts;
    }
    Label* create(const std::string& text = "ab") {
        request(R"({"is":"AR.i.labelInterface.createLabel","objectId":3,"height":2,"text":")" +
                text + R"("})");
        return label(3);
    }

    sdk_render_core::testing::CoreHarness render{128, 96};
    testing::SceneHarness scene;
};

TEST_F(LabelTest, RequestTableRunsAsAPageWould) {
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/media/labels.jsonl";
    const auto failures = testing::replayRequestTable(scene, testing::loadRequestTable(table));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST_F(LabelTest, ReportedSizeGivesCoordinatesAndWidth) {
    Label* l = create("a\\nb");
    ASSERT_NE(l, nullptr);
    // A text of 128 x 32 takes a texture of 256 x 64: the text and the background beyond it.
    const float expected[8] = {0, 0.5f, 0.5f, 0.5f, 0, 0, 0.5f, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(l->textureCoordinates[i], expected[i]) << i;
    ASSERT_NE(l->getTexture(), nullptr);
    EXPECT_EQ(l->getTexture()->getWidth(), 256);
    EXPECT_EQ(l->getTexture()->getHeight(), 64);
    EXPECT_EQ(l->getWidth(), 8.0f);
    EXPECT_NE(l->getMaterial(), nullptr);
    // The constructor passes the newline; setText draws it as a space, and the stored text
    // again draws nothing.
    request(R"({"is":"AR.i.labelInterface.setText","objectId":3,"text":"a\nb"})");
    request(R"({"is":"AR.i.labelInterface.setText","objectId":3,"text":"c\nd"})");
    request(R"({"is":"AR.i.labelInterface.setText","objectId":3,"text":"c d"})");
    const auto texts = drawnTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("\\n"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1].find("\\n"), std::string::npos) << texts[1];
    EXPECT_EQ(l->getText(), "c d");
    // While paused (no texture) the height alone changes.
    l->pause();
    l->setHeight(4.0f);
    EXPECT_EQ(l->getWidth(), 8.0f);
    l->resume();
    EXPECT_NE(l->getTexture(), nullptr);
    EXPECT_EQ(l->getWidth(), 16.0f);
}

TEST_F(LabelTest, StyleTextsAndInvalidColours) {
    const StyleOptionsFont bold = LabelInterface::getFontOptions("BOLD", "#zz0000", "red");
    EXPECT_EQ(bold.fontStyle, 0);
    EXPECT_EQ(bold.textColor, 255u);
    EXPECT_EQ(bold.backgroundColor, 0u);
    const StyleOptionsFont italic = LabelInterface::getFontOptions("italic", "#FF0000", "#00000080");
    EXPECT_EQ(italic.fontStyle, 2);
    EXPECT_EQ(italic.textColor, 0xFF0000FFu);
    EXPECT_EQ(italic.backgroundColor, 0x80u);
}

TEST_F(LabelTest, ReportedSizesAreClampedToTheRaster) {
    struct Case { int width, height; float u, v, labelWidth; };
    for (Case c : {Case{300, 0, 1.0f, 0.0f, 0.0f}, Case{-5, 64, 0.0f, 0.5f, 0.0f},
                   Case{256, 512, 1.0f, 1.0f, 2.0f}}) {
        scene.platform.results.labelWidth = c.width;
        scene.platform.results.labelHeight = c.height;
        Label* l = create();
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->textureCoordinates[2], c.u) << c.width << "x" << c.height;
        EXPECT_EQ(l->textureCoordinates[1], c.v) << c.width << "x" << c.height;
        EXPECT_EQ(l->getWidth(), c.labelWidth) << c.width << "x" << c.height;
        l->setHeight(3.0f);  // no division by a zero height
        scene.engine().destroyObject(l);
    }
}

TEST_F(LabelTest, SpentTextureBudgetLeavesNoMaterial) {
    const auto budget = sdk_render_core::Texture::MAX_TEXTURE_MEM.load();
    sdk_render_core::Texture::MAX_TEXTURE_MEM = 0;
    Label* l = create();
    sdk_render_core::Texture::MAX_TEXTURE_MEM = budget;
    ASSERT_NE(l, nullptr);
    EXPECT_NE(l->getTexture(), nullptr);
    EXPECT_EQ(l->getMaterial(), nullptr);
}

// A label's texture follows its text, not the raster: its texels are the raster's, row for
// row, and the world's texture budget counts them. Past the budget a label shows nothing (and
// says so in the log); a label that goes gives its share back.
TEST_F(LabelTest, TextureMemoryFollowsTheTextAndCountsAgainstTheWorldsBudget) {
    scene.platform.results.labelWidth = 40;
    scene.platform.results.labelHeight = 12;
    scene.platform.labelPainter = [](const std::string&, const StyleOptionsFont&, void* buffer,
                                     int& height, int& width) {
        auto* raster = static_cast<uint8_t*>(buffer);
        for (int i = 0; i < Label::kRasterSide * Label::kRasterSide * 4; ++i) {
            raster[i] = static_cast<uint8_t>(i * 7 + i / 1024);
        }
        height = 12;
        width = 40;
    };
    SceneBudgets& budgets = scene.engine().getBudgets();
    Label* l = create();
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->getTexture(), nullptr);
    EXPECT_EQ(l->getTexture()->getWidth(), 64);
    EXPECT_EQ(l->getTexture()->getHeight(), 16);
    EXPECT_EQ(budgets.textureBytesHeld(), 64u * 16u * 4u);
    ASSERT_TRUE(l->getTexture()->hasPendingData());
    const auto* texels = reinterpret_cast<const uint8_t*>(l->getTexture()->pendingData());
    for (int row = 0; row < 16; ++row) {
        for (int x = 0; x < 64 * 4; ++x) {
            const int i = row * Label::kRasterSide * 4 + x;
            ASSERT_EQ(texels[row * 64 * 4 + x], static_cast<uint8_t>(i * 7 + i / 1024))
                << row << " " << x;
        }
    }
    EXPECT_FLOAT_EQ(l->textureCoordinates[2], 40.0f / 64.0f);
    EXPECT_FLOAT_EQ(l->textureCoordinates[1], 12.0f / 16.0f);
    EXPECT_FLOAT_EQ(l->getWidth(), 2.0f * 40.0f / 12.0f);

    SceneBudgetSettings settings;
    settings.maxTextureBytes = 64u * 16u * 4u + 100u;
    budgets.setSettings(settings);
    request(R"({"is":"AR.i.labelInterface.createLabel","objectId":4,"height":2,"text":"b"})");
    Label* refused = label(4);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->getTexture(), nullptr);
    EXPECT_EQ(refused->getMaterial(), nullptr);
    EXPECT_EQ(budgets.textureBytesHeld(), 64u * 16u * 4u);
    scene.engine().destroyObject(l);
    EXPECT_EQ(budgets.textureBytesHeld(), 0u);
    // Room again: the next drawing of the refused label takes its texture.
    request(R"({"is":"AR.i.labelInterface.setText","objectId":4,"text":"c"})");
    EXPECT_NE(refused->getTexture(), nullptr);
    EXPECT_NE(refused->getMaterial(), nullptr);
    EXPECT_EQ(budgets.textureBytesHeld(), 64u * 16u * 4u);
}

TEST_F(LabelTest, SharedBufferIsHeldThroughTheDrawAndAGoneLabelStops) {
    Label* l = create();
    ASSERT_NE(l, nullptr);
    bool heldDuringDraw = false;
    int lockDepthDuringDraw = -1;
    scene.platform.hook = [&](const testing::PlatformCall& call) {
        if (call.slot != "label_drawText") return;
        heldDuringDraw = !Label::sharedBufferMutex().try_lock();
        if (!heldDuringDraw) Label::sharedBufferMutex().unlock();
        lockDepthDuringDraw = call.lockDepth;
        // A request deletes the label while the platform draws.
        scene.engine().destroyObject(scene.engine().getObject(3));
    };
    request(R"({"is":"AR.i.labelInterface.setText","objectId":3,"text":"other"})");
    scene.platform.hook = nullptr;
    EXPECT_TRUE(heldDuringDraw);
    EXPECT_EQ(lockDepthDuringDraw, 0);
    EXPECT_EQ(label(3), nullptr);
    EXPECT_TRUE(Label::sharedBufferMutex().try_lock());
    Label::sharedBufferMutex().unlock();
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
}

// A label drawn while the engine lock is held twice (a frame's deferred call into an interface)
// keeps one level through the platform call. It must not then wait for the shared buffer: the
// label drawing there (a page's request) waits, once drawn, for the engine lock. The first
// platform call returns only when the second has begun, so the old wait never ends; a watchdog
// ends the process instead of hanging the suite.
TEST_F(LabelTest, NestedDrawDoesNotWaitOnALabelMidDraw) {
    Label* first = create("a");
    request(R"({"is":"AR.i.labelInterface.createLabel","objectId":4,"height":2,"text":"b"})");
    Label* second = label(4);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::mutex mutex;
    std::condition_variable changed;
    bool firstInside = false, secondInside = false;
    int finished = 0;
    scene.platform.hook = [&](const testing::PlatformCall& call) {
        if (call.slot != "label_drawText") return;
        std::unique_lock<std::mutex> lock(mutex);
        if (call.arguments.at(0).find("first") != std::string::npos) {
            firstInside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return secondInside; });
        } else {
            secondInside = true;
            changed.notify_all();
        }
    };
    auto done = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        changed.notify_all();
    };
    std::thread page([&] {
        request(R"({"is":"AR.i.labelInterface.setText","objectId":3,"text":"first"})");
        done();
    });
    std::thread frame([&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return firstInside; });
        }
        QuorvelEngine& engine = scene.engine();
        engine.lockEngine();
        engine.lockEngine();
        second->setText("second");
        engine.unlockEngine();
        engine.unlockEngine();
        done();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(15), [&] { return finished == 2; })) {
            std::fprintf(stderr, "the two label draws deadlocked\n");
            std::_Exit(1);
        }
    }
    page.join();
    frame.join();
    scene.platform.hook = nullptr;
    EXPECT_EQ(first->getText(), "first");
    EXPECT_EQ(second->getText(), "second");
    EXPECT_NE(second->getMaterial(), nullptr);
    EXPECT_EQ(second->getWidth(), 8.0f);
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
    EXPECT_TRUE(Label::sharedBufferMutex().try_lock());
    Label::sharedBufferMutex().unlock();
}

TEST_F(LabelTest, PangoDrawnTextStaysInsideTheReportedRectangleAndIsCairosOwn) {
    scene.platform.labelPainter = testing::paintLabelWithPango;
    StyleOptionsFont style;
    style.textColor = 0x2040C0FFu;
    const std::string texts[] = {
        "Hello, world", "\xC3\x28 overlong \xC0\xAF", "truncated \xE2\x82",
        "surrogate \xED\xA0\x80", "\xF0\x9F\x98\x80 \u0627\u0644\u0639",
        "Roses are red, violets are blue, this line is much wider than the raster"};
    for (const std::string& text : texts) {
        Label l(true, false, 0, DrawableTriggers{}, 0, 1.0f, *render.core, text, style, 1.0f,
                scene.engine().getCallbackInterface(), scene.engine());
        std::vector<uint8_t> own(256 * 256 * 4);
        int h = 0, w = 0;
        testing::paintLabelWithPango(text, style, own.data(), h, w);
        EXPECT_EQ(l.getTextWidth(), w) << text;
        EXPECT_EQ(l.getTextHeight(), h) << text;
        EXPECT_GT(w, 0) << text;
        EXPECT_EQ(std::memcmp(own.data(), Label::sharedBuffer(), own.size()), 0) << text;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                if (x >= w || y >= h)
                    ASSERT_EQ(Label::sharedBuffer()[(y * 256 + x) * 4 + 3], 0) << text << " " << x << "," << y;
        EXPECT_EQ(l.getWidth(), static_cast<float>(w) / static_cast<float>(h)) << text;
    }
}

}  // namespace
}  // namespace norvaso::sdk_core
