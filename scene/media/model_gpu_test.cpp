// Drawn on Mesa at 128 x 96, from the page's requests to the read-back: a model from an archive
// shown by an AR object, then a box occluder shown by another one before it; the occluder hides
// the model and leaves the background.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/graphics/gl.h"
#include "gpu/offscreen_target.h"
#include "gpu/png_file.h"
#include "scene/media/model_scene_testing.h"

namespace norvaso::sdk_core {
namespace {

constexpr std::uint8_t kBackground[4] = {40, 90, 160, 255};

bool isBackground(const std::uint8_t* p) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(static_cast<int>(p[c]) - kBackground[c]) > 2) return false;
    return true;
}

int foreground(const gpu::RgbaImage& picture) {
    int count = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) count += !isBackground(picture.pixel(x, y));
    return count;
}

// A failing picture is kept beside the build's artefacts.
void keep(const gpu::RgbaImage& picture, const std::string& name) {
    const char* folder = std::getenv("NORVASO_TEST_ARTIFACT_DIR");
    const std::filesystem::path out =
        std::filesystem::path(folder != nullptr ? folder : std::filesystem::temp_directory_path().string()) /
        "norvaso-artifacts";
    std::filesystem::create_directories(out);
    gpu::writePng(picture, (out / name).string());
    ADD_FAILURE() << "the picture drawn is " << (out / name).string();
}

std::unique_ptr<gpu::OffscreenTarget> makeModelTarget() {
    auto made = gpu::OffscreenTarget::create(128, 96);
    if (!made.isSuccess()) return nullptr;
    auto target = std::make_unique<gpu::OffscreenTarget>(std::move(made.value));
    target->bind();  // the game takes it as its default framebuffer
    return target;
}

TEST(ModelDrawingTest, ABoxOccluderBeforeAModelHidesItAndLeavesTheBackground) {
    std::unique_ptr<gpu::OffscreenTarget> target = makeModelTarget();
    ASSERT_TRUE(target);
    testing::ArchiveServer server(testing::modelArchives());
    testing::ModelScene scene(testing::ModelScene::Gl::Driver, [&] {
        target->bind();
        gameplay::gl().glClearColor(kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f, 1);
        gameplay::gl().glClear(GL_COLOR_BUFFER_BIT);
    });
    scene.core().cameraFieldOfViewChanged(60);

    auto ask = [&](const std::string& text) { return scene.request(text).getText(); };
    ask(R"({"is":"AR.i.modelInterface.createModel","objectId":1,"uri":")" + server.url("skinned.nv3") +
        R"(","enabled":true,"scaleX":1,"scaleY":1,"scaleZ":1,"onLoadedTriggerActive":true,)"
        R"("onInitializedTriggerActive":true,"callType":"async"})");
    ASSERT_TRUE(scene.awaitScripts(1));
    Model* model = scene.models().get(1);
    ASSERT_NE(model, nullptr);
    // The renderer reads the folder in its next frame; the model's size places the scene.
    scene.frame();
    ASSERT_NE(model->getRenderCoreModel()->getModel(), nullptr);
    const gameplay::BoundingSphere bounds =
        gameplay::SceneInitializer::getBoundingSphere(model->getRenderCoreModel()->getModel());
    const float r = bounds.radius;
    ASSERT_GT(r, 0);

    // An AR object at a location in the world, 8 radii before the camera, shows the model.
    std::ostringstream place;
    place << R"({"is":"AR.i.arProbeInterface.createLocation","objectId":50,"x":)" << -bounds.center.x
          << R"(,"y":)" << -bounds.center.y << R"(,"z":)" << -bounds.center.z - 8 * r << R"(,"callType":"async"})";
    ask(place.str());
    ask(R"({"is":"AR.i.arProbeInterface.create","objectId":60,"locationIds":[50],"camDrawableIds":"[1]","callType":"async"})");
    scene.frame();
    ASSERT_TRUE(model->isInitialized());
    gpu::RgbaImage shown;
    ASSERT_TRUE(target->readRgba(shown).success);
    const int modelPixels = foreground(shown);
    EXPECT_GT(modelPixels, 200) << "the model must fill part of the picture";
    if (modelPixels <= 200) keep(shown, "model_without_occluder.png");

    // A box sixteen radii wide at four radii before the camera fills the view (tan 2 on each
    // side against 0.58 by 0.77 of the field of view): the whole model lies behind it.
    std::ostringstream box;
    box << R"({"is":"AR.i.occluderInterface.createOccluderBox","objectId":2,"width":)" << 16 * r
        << R"(,"height":)" << 16 * r << R"(,"depth":)" << r
        << R"(,"enabled":true,"scaleX":1,"scaleY":1,"scaleZ":1,"callType":"async"})";
    ask(box.str());
    std::ostringstream front;
    front << R"({"is":"AR.i.arProbeInterface.createLocation","objectId":51,"x":0,"y":0,"z":)" << -4 * r
          << R"(,"callType":"async"})";
    ask(front.str());
    ask(R"({"is":"AR.i.arProbeInterface.create","objectId":61,"locationIds":[51],"camDrawableIds":"[2]","callType":"async"})");
    scene.frame();
    scene.frame();
    gpu::RgbaImage hidden;
    ASSERT_TRUE(target->readRgba(hidden).success);
    EXPECT_EQ(foreground(hidden), 0) << "the occluder is invisible and hides all of the model";
    if (foreground(hidden) != 0) keep(hidden, "model_behind_occluder.png");

    // The occluder, not a lost model, made the difference: without it the model is back.
    ask(R"({"is":"AR.i.arObjectInterface.setEnabled","objectId":61,"enabled":false,"callType":"async"})");
    scene.frame();
    gpu::RgbaImage back;
    ASSERT_TRUE(target->readRgba(back).success);
    EXPECT_EQ(foreground(back), modelPixels);
    EXPECT_EQ(scene.harness().platform.scripts(),
              (std::vector<std::string>{"AR.om.getObjectForID(1).onLoaded()", "AR.om.getObjectForID(1).onInitialized()"}));
}

}  // namespace
}  // namespace norvaso::sdk_core
