// Drawn on Mesa at 128 x 96: a model from an archive, then a box occluder before it, both
// created by the page's requests; the occluder hides the model and leaves the background.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/graphics/gl.h"
#include "platform/shims/gpu/offscreen_target.h"
#include "platform/shims/gpu/png_file.h"
#include "render/scene/models/model_manager.h"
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

std::unique_ptr<gpu::OffscreenTarget> makeTarget() {
    auto made = gpu::OffscreenTarget::create(128, 96);
    if (!made.isSuccess()) return nullptr;
    auto target = std::make_unique<gpu::OffscreenTarget>(std::move(made.value));
    target->bind();  // the game takes it as its default framebuffer
    return target;
}

TEST(ModelDrawingTest, ABoxOccluderBeforeAModelHidesItAndLeavesTheBackground) {
    std::unique_ptr<gpu::OffscreenTarget> target = makeTarget();
    ASSERT_TRUE(target);
    testing::ArchiveServer server(testing::modelArchives());
    testing::ModelScene scene(testing::ModelScene::Gl::Driver, [&] {
        target->bind();
        gameplay::gl().glClearColor(kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f, 1);
        gameplay::gl().glClear(GL_COLOR_BUFFER_BIT);
    });
    scene.core().cameraFieldOfViewChanged(60);

    scene.request(R"({"is":"AR.i.modelInterface.createModel","objectId":1,"uri":")" +
                  server.url("skinned.nv3") +
                  R"(","enabled":true,"scaleX":1,"scaleY":1,"scaleZ":1,"onLoadedTriggerActive":true,)"
                  R"("onInitializedTriggerActive":true,"callType":"async"})");
    ASSERT_TRUE(scene.awaitScripts(1));
    Model* model = scene.models().get(1);
    ASSERT_NE(model, nullptr);
    // Placed in the world as an AR object places its drawables.
    sdk_render_core::RenderableInstance* body = nullptr;
    {
        EngineLockGuard lock(scene.engine());
        body = model->createArRenderableInstance(1, sdk_render_core::RenderableInstance::WORLD_PLACED, nullptr, 0);
    }
    ASSERT_NE(body, nullptr);
    body->setEnabled(true);
    scene.frame();
    ASSERT_TRUE(model->isInitialized());
    ASSERT_NE(model->getRenderCoreModel()->getModel(), nullptr);
    const gameplay::BoundingSphere bounds =
        gameplay::SceneInitializer::getBoundingSphere(model->getRenderCoreModel()->getModel());
    const float r = bounds.radius;
    ASSERT_GT(r, 0);
    body->setPosition(PVRTVec3(-bounds.center.x, -bounds.center.y, -bounds.center.z - 8 * r));
    scene.frame();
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
    scene.request(box.str());
    Occluder* occluder = scene.occluders().get(2);
    ASSERT_NE(occluder, nullptr);
    sdk_render_core::RenderableInstance* front = nullptr;
    {
        EngineLockGuard lock(scene.engine());
        front = occluder->createArRenderableInstance(2, sdk_render_core::RenderableInstance::WORLD_PLACED, nullptr, 0);
    }
    ASSERT_NE(front, nullptr);
    front->setEnabled(true);
    front->setPosition(PVRTVec3(0, 0, -4 * r));
    scene.frame();
    scene.frame();
    gpu::RgbaImage hidden;
    ASSERT_TRUE(target->readRgba(hidden).success);
    EXPECT_EQ(foreground(hidden), 0) << "the occluder is invisible and hides all of the model";
    if (foreground(hidden) != 0) keep(hidden, "model_behind_occluder.png");
    // The occluder, not a lost model, made the difference: without it the model is back.
    front->setEnabled(false);
    scene.frame();
    gpu::RgbaImage back;
    ASSERT_TRUE(target->readRgba(back).success);
    EXPECT_EQ(foreground(back), modelPixels);
    EXPECT_EQ(scene.harness().platform.scripts(),
              (std::vector<std::string>{"AR.om.getObjectForID(1).onLoaded()", "AR.om.getObjectForID(1).onInitialized()"}));
}

}  // namespace
}  // namespace norvaso::sdk_core
