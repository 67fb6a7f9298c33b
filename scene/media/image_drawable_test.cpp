#include <gtest/gtest.h>

#include "render/scene/renderables/renderable_2d.h"
#include "render/scene/resources/material.h"
#include "render/scene/resources/texture.h"
#include "scene/media/image_test_support.h"
#include "scene/testing/request_table.h"

namespace norvaso::sdk_core {
namespace {

using image_testing::ImageScene;

class ImageDrawableTest : public ::testing::Test, public ImageScene {
protected:
    void createDrawable(long id, long imageId, float height) {
        request(R"({"is":"AR.i.imageDrawableInterface.createImageDrawable","objectId":)" +
                std::to_string(id) + R"(,"enabled":true,"imageResourceId":)" +
                std::to_string(imageId) + R"(,"height":)" + std::to_string(height) +
                R"(,"scaleX":1,"scaleY":1,"scaleZ":1,"opacity":1})");
    }
    void createAnimated(long id, long imageId, int frameWidth, int frameHeight, int keyFrame,
                        float height, bool onFinish = true) {
        request(R"({"is":"AR.i.animatedImageDrawableInterface.createAnimatedImageDrawable",)"
                R"("objectId":)" + std::to_string(id) + R"(,"enabled":true,"imageResourceId":)" +
                std::to_string(imageId) + R"(,"keyFrameWidth":)" + std::to_string(frameWidth) +
                R"(,"keyFrameHeight":)" + std::to_string(frameHeight) + R"(,"keyFrame":)" +
                std::to_string(keyFrame) + R"(,"height":)" + std::to_string(height) +
                R"(,"onFinishTriggerActive":)" + (onFinish ? "true" : "false") + "}");
    }
    AnimatedImageDrawable* animated(long id) {
        return dynamic_cast<AnimatedImageDrawable*>(imageDrawable(id));
    }
    void animate(long id, const std::string& keyFrames, int duration, int loopTimes) {
        Json::Value r;
        r["is"] = "AR.i.animatedImageDrawableInterface.animate";
        r["objectId"] = Json::Int64(id);
        r["keyFrames"] = keyFrames;
        r["duration"] = duration;
        r["loopTimes"] = loopTimes;
        request(r.toStyledString());
    }
    // Runs a frame at `ms` milliseconds of the engine's animation clock.
    void frameAt(int64_t ms) {
        sdk_core::testing::FakeSceneClock& clock = *scene.clock;
        clock.set(SceneTime{1 + ms / 1000, (ms % 1000) * 1000});
        scene.frame();
    }
    void expectCorners(const ImageDrawable& d, const std::array<float, 8>& expected) {
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(d.textureCoordinates[i], expected[i]) << i;
    }
    // The corners of frame (row, column) of a sheet whose frames take du x dv of the texture.
    static std::array<float, 8> frameCorners(int row, int column, float du, float dv) {
        return {column * du, (row + 1) * dv, (column + 1) * du, (row + 1) * dv,
                column * du, row * dv,       (column + 1) * du, row * dv};
    }
};

TEST_F(ImageDrawableTest, RequestTableRunsAsAPageWould) {
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/media/images.jsonl";
    const auto failures = sdk_core::testing::replayRequestTable(
        scene, sdk_core::testing::loadRequestTable(table));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST_F(ImageDrawableTest, WidthAndCoordinatesFollowThePictureWithoutARequest) {
    createImage(1, fileUrl("photo300x200.png"));
    createDrawable(2, 1, 2.0f);
    {
        EngineLockGuard lock(scene.engine());
        ImageDrawable* d = imageDrawable(2);
        ASSERT_NE(d, nullptr);
        // Before the picture: no width.
        if (!image(1)->isLoaded()) {
            EXPECT_EQ(d->getWidth(), 0.0f);
        }
    }
    ASSERT_TRUE(waitForLoaded(1));
    EngineLockGuard lock(scene.engine());
    ImageDrawable* d = imageDrawable(2);
    // 300 x 200 in a 512 x 256 texture.
    EXPECT_EQ(d->getWidth(), 3.0f);
    EXPECT_EQ(d->getHeight(), 2.0f);
    expectCorners(*d, {0, 0.78125f, 0.5859375f, 0.78125f, 0, 0, 0.5859375f, 0});
    auto* material = dynamic_cast<sdk_render_core::SingleTextureMaterial*>(d->getMaterial());
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->texture, image(1)->getTexture());
    auto& billboard = static_cast<sdk_render_core::Renderable2d&>(*d->getArRenderable());
    EXPECT_EQ(billboard.width, 3.0f);
    EXPECT_EQ(billboard.textureCoordinates[2], 0.5859375f);
}

TEST_F(ImageDrawableTest, AnotherResourceChangesTheWidthAndADestroyedOneHidesTheDrawable) {
    createImage(1, fileUrl("photo300x200.png"));
    createImage(3, fileUrl("sheet200x100.png"));
    createDrawable(2, 1, 2.0f);
    ASSERT_TRUE(waitForLoaded(1));
    ASSERT_TRUE(waitForLoaded(3));
    request(R"({"is":"AR.i.imageDrawableInterface.setImageResource","objectId":2,"imageResourceId":3})");
    {
        EngineLockGuard lock(scene.engine());
        ImageDrawable* d = imageDrawable(2);
        EXPECT_EQ(d->getWidth(), 4.0f);
        EXPECT_EQ(d->getHeight(), 2.0f);
        expectCorners(*d, {0, 100 / 128.0f, 200 / 256.0f, 100 / 128.0f, 0, 0, 200 / 256.0f, 0});
        // The old resource no longer drives it.
        EXPECT_EQ(image(1)->changedObserverCount(), 0u);
    }
    request(R"({"is":"AR.i.contextInterface.destroy","objectId":3})");
    request(R"({"is":"AR.i.imageDrawableInterface.setHeight","objectId":2,"height":5})");
    {
        EngineLockGuard lock(scene.engine());
        ImageDrawable* d = imageDrawable(2);
        EXPECT_EQ(d->getImage(), nullptr);
        EXPECT_EQ(d->getMaterial(), nullptr);
        EXPECT_EQ(d->getHeight(), 2.0f);
        auto& billboard = static_cast<sdk_render_core::Renderable2d&>(*d->getArRenderable());
        EXPECT_EQ(billboard.material, nullptr);
    }
    request(R"({"is":"AR.i.imageDrawableInterface.setImageResource","objectId":2,"imageResourceId":1})");
    EngineLockGuard lock(scene.engine());
    ImageDrawable* d = imageDrawable(2);
    ASSERT_NE(d->getMaterial(), nullptr);
    EXPECT_EQ(static_cast<sdk_render_core::Renderable2d&>(*d->getArRenderable()).material,
              d->getMaterial());
    EXPECT_EQ(d->getWidth(), 3.0f);
}

TEST_F(ImageDrawableTest, PauseTakesTheMaterialAndResumeBringsItBack) {
    createImage(1, fileUrl("photo300x200.png"));
    createDrawable(2, 1, 1.0f);
    ASSERT_TRUE(waitForLoaded(1));
    {
        EngineLockGuard lock(scene.engine());
        image(1)->pause();
        EXPECT_EQ(imageDrawable(2)->getMaterial(), nullptr);
        image(1)->resume();
    }
    ASSERT_TRUE(waitFor([&] {
        EngineLockGuard lock(scene.engine());
        return imageDrawable(2)->getMaterial() != nullptr;
    }));
    EngineLockGuard lock(scene.engine());
    auto* material = static_cast<sdk_render_core::SingleTextureMaterial*>(imageDrawable(2)->getMaterial());
    EXPECT_EQ(material->texture, image(1)->getTexture());
    EXPECT_EQ(imageDrawable(2)->getWidth(), 1.5f);
}

TEST_F(ImageDrawableTest, SheetFramesAreCountedAndShownRowByRow) {
    createImage(1, fileUrl("sheet256x128.png"));
    createImage(2, fileUrl("sheet200x100.png"));
    ASSERT_TRUE(waitForLoaded(1));
    ASSERT_TRUE(waitForLoaded(2));
    createAnimated(3, 1, 64, 64, 5, 1.0f);
    createAnimated(4, 2, 64, 64, 0, 2.0f);
    // Key frames of 1 x 1 on the same sheet: one per pixel, nothing kept per frame.
    createAnimated(5, 1, 1, 1, 0, 1.0f);
    EngineLockGuard lock(scene.engine());
    AnimatedImageDrawable* a = animated(3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getFrameCount(), 8);
    EXPECT_EQ(a->getCurrentFrame(), 5);
    expectCorners(*a, {0.25f, 1, 0.5f, 1, 0.25f, 0.5f, 0.5f, 0.5f});
    EXPECT_EQ(a->getWidth(), 1.0f);
    AnimatedImageDrawable* b = animated(4);
    EXPECT_EQ(b->getFrameCount(), 3);
    b->setKeyFrame(2);
    expectCorners(*b, frameCorners(0, 2, 0.25f, 0.5f));
    EXPECT_EQ(b->getWidth(), 2.0f);
    AnimatedImageDrawable* c = animated(5);
    EXPECT_EQ(c->getFrameCount(), 256 * 128);
    c->setKeyFrame(256 * 128 - 1);
    expectCorners(*c, frameCorners(127, 255, 1 / 256.0f, 1 / 128.0f));
    // Clamped to the sheet.
    a->setKeyFrame(99);
    EXPECT_EQ(a->getCurrentFrame(), 7);
    expectCorners(*a, frameCorners(1, 3, 0.25f, 0.5f));
    a->setKeyFrame(-3);
    EXPECT_EQ(a->getCurrentFrame(), 0);
    expectCorners(*a, frameCorners(0, 0, 0.25f, 0.5f));
}

TEST_F(ImageDrawableTest, SequencesPlayOnTheFrameClock) {
    createImage(1, fileUrl("sheet256x128.png"));
    ASSERT_TRUE(waitForLoaded(1));
    createAnimated(3, 1, 64, 64, 0, 1.0f);
    createAnimated(4, 1, 64, 64, 0, 1.0f);
    createAnimated(5, 1, 64, 64, 0, 1.0f);
    auto frameOf = [&](long id) {
        EngineLockGuard lock(scene.engine());
        return animated(id)->getCurrentFrame();
    };
    animate(3, "[2,0,1]", 100, 1);
    animate(4, "[2,0,1]", 100, -1);
    animate(5, "[2,0,1]", 100, 2);
    EXPECT_EQ(frameOf(3), 2);
    const int64_t t = 1000;
    std::vector<int> shown3, shown5;
    for (int64_t at : {t, t + 99, t + 100, t + 199, t + 200, t + 299, t + 300, t + 400, t + 500,
                       t + 600, t + 700}) {
        frameAt(at);
        shown3.push_back(frameOf(3));
        shown5.push_back(frameOf(5));
    }
    EXPECT_EQ(shown3, (std::vector<int>{2, 2, 0, 0, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(shown5, (std::vector<int>{2, 2, 0, 0, 1, 1, 2, 0, 1, 1, 1}));
    EXPECT_EQ(scriptsFor(3), (std::vector<std::string>{"AR.om.getObjectForID(3).onFinish()"}));
    EXPECT_EQ(scriptsFor(5), (std::vector<std::string>{"AR.om.getObjectForID(5).onFinish()"}));
    for (int64_t at = t + 800; at < t + 5000; at += 100) frameAt(at);
    EXPECT_TRUE(scriptsFor(4).empty());
    {
        EngineLockGuard lock(scene.engine());
        EXPECT_TRUE(animated(4)->isRunning());
    }
    // setKeyFrame stops a sequence; a new animate starts afresh.
    request(R"({"is":"AR.i.animatedImageDrawableInterface.setKeyFrame","objectId":4,"keyFrame":6})");
    frameAt(t + 6000);
    EXPECT_EQ(frameOf(4), 6);
    animate(4, "[1, 2.5, \"3\", 4, 1e0, 99999999999]", 50, 1);
    EXPECT_EQ(frameOf(4), 1);
    frameAt(t + 7000);
    frameAt(t + 7050);
    EXPECT_EQ(frameOf(4), 4);
    frameAt(t + 7100);
    EXPECT_EQ(frameOf(4), 4);
    EXPECT_EQ(scriptsFor(4).size(), 1u);
}

TEST_F(ImageDrawableTest, EmptyOrBrokenKeyFrameListsChangeNothing) {
    createImage(1, fileUrl("sheet256x128.png"));
    ASSERT_TRUE(waitForLoaded(1));
    createAnimated(3, 1, 64, 64, 3, 1.0f);
    for (const char* text : {"[]", "5", "not json", "[\"1\"]", "[1,]", "", "{\"0\":1}"}) {
        animate(3, text, 100, 1);
        frameAt(5000);
        EngineLockGuard lock(scene.engine());
        EXPECT_EQ(animated(3)->getCurrentFrame(), 3) << text;
        EXPECT_FALSE(animated(3)->isRunning()) << text;
    }
    EXPECT_TRUE(scriptsFor(3).empty());
}

TEST_F(ImageDrawableTest, AnAnimationStartedBeforeThePictureShowsTheRightFrameOnArrival) {
    createImage(1, fileUrl("sheet256x128.png"));
    createAnimated(3, 1, 64, 64, 0, 1.0f);
    animate(3, "[6]", 100, -1);
    request(R"({"is":"AR.i.animatedImageDrawableInterface.setKeyFrame","objectId":3,"keyFrame":6})");
    {
        EngineLockGuard lock(scene.engine());
        if (!image(1)->isLoaded()) {
            EXPECT_EQ(animated(3)->getWidth(), 0.0f);
            EXPECT_EQ(animated(3)->getFrameCount(), -1);
        }
    }
    ASSERT_TRUE(waitForLoaded(1));
    EngineLockGuard lock(scene.engine());
    EXPECT_EQ(animated(3)->getCurrentFrame(), 6);
    expectCorners(*animated(3), frameCorners(1, 2, 0.25f, 0.5f));
    EXPECT_EQ(animated(3)->getWidth(), 1.0f);
}

}  // namespace
}  // namespace norvaso::sdk_core
