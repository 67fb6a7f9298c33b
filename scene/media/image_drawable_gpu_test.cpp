// An image drawable on an AR object, drawn by the scene renderer on Mesa into a 128 x 96
// off-screen target: the photograph fills the view texel for pixel, so every pixel centre
// samples a texel centre and must show PIL's texel within 2 per channel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine3d/graphics/gl.h"
#include "gpu/offscreen_target.h"
#include "gpu/png_file.h"
#include "gpu/rgba_image.h"
#include "scene/media/image_test_support.h"
#include "scene/objects/ar_object_testing.h"

namespace norvaso::sdk_core {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;

std::unique_ptr<gpu::OffscreenTarget> makeTarget() {
    auto made = gpu::OffscreenTarget::create(kWidth, kHeight);
    if (!made.isSuccess()) return nullptr;
    auto target = std::make_unique<gpu::OffscreenTarget>(std::move(made.value));
    target->bind();  // the game takes it as its default framebuffer
    return target;
}

struct DrawnScene {
    DrawnScene()
        : target(makeTarget()),
          render(kWidth, kHeight, "", sdk_render_core::testing::CoreHarness::Gl::Driver),
          scene(options()) {
        scene.engine().getResourceManager().setLocalFileRoots({image_testing::pictures().string()});
    }
    sdk_core::testing::HarnessOptions options() {
        using image_testing::imageRow;
        sdk_core::testing::HarnessOptions o;
        o.extraInterfaces = {imageRow<ARObjectInterface>("ARObject"),
                             imageRow<DrawableInterface>("Drawable"),
                             imageRow<Drawable2dInterface>("Drawable2d"),
                             imageRow<AnimatedImageDrawableInterface>("AnimatedImageDrawable"),
                             imageRow<ImageDrawableInterface>("ImageDrawable"),
                             imageRow<ImageResourceInterface>("ImageResource"),
                             imageRow<sdk_core::testing::ARProbeInterface>("ARProbe")};
        o.participants = {};
        o.core3DEngine = render.core.get();
        return o;
    }
    std::string request(const std::string& text) { return scene.request(text).getText(); }
    // The engine's frame, then the renderer's, under the engine lock as the render thread runs
    // them.
    void frame() {
        scene.frame();
        EngineLockGuard lock(scene.engine());
        target->bind();
        gameplay::gl().glClearColor(0, 0, 1, 1);
        gameplay::gl().glClear(GL_COLOR_BUFFER_BIT);
        render.frameAt(time += 16);
    }

    std::unique_ptr<gpu::OffscreenTarget> target;
    // The renderer outlives the engine, whose shutdown hands the renderables back to it.
    sdk_render_core::testing::CoreHarness render;
    sdk_core::testing::SceneHarness scene;
    double time = 0;
};

TEST(ImageDrawableGpuTest, ThePhotographsTexelsFillTheView) {
    DrawnScene drawn;
    ASSERT_TRUE(drawn.target);
    const std::string url = "file://" + (image_testing::pictures() / "photo128x96.png").string();
    drawn.request(R"({"is":"AR.i.imageResourceInterface.createImageResource","objectId":1,"uri":")" +
                  url + R"("})");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            EngineLockGuard lock(drawn.scene.engine());
            ImageResource* image = imageResourceInterfaceOf(drawn.scene.engine())->get(1L);
            if (image != nullptr && image->isLoaded()) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the photograph never loaded";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Height 2 and the picture's aspect: a quad of 8/3 x 2 about the location, centred.
    drawn.request(R"({"is":"AR.i.imageDrawableInterface.createImageDrawable","objectId":2,)"
                  R"("enabled":true,"imageResourceId":1,"height":2,"horizontalAnchor":1,)"
                  R"("verticalAnchor":4,"scaleX":1,"scaleY":1,"scaleZ":1,"opacity":1})");
    drawn.request(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":10,"tracked":true})");
    {
        // A tracker's matrices that put the quad onto the whole view: x by 3/4, nothing else.
        EngineLockGuard lock(drawn.scene.engine());
        auto* location = dynamic_cast<Location*>(drawn.scene.engine().getObject(10));
        ASSERT_NE(location, nullptr);
        location->setWorldMatrix(PVRTMat4::Scale(0.75f, 1.0f, 1.0f));
    }
    drawn.request(R"({"is":"AR.i.arProbeInterface.create","objectId":20,"locationIds":[10],)"
                  R"("camDrawableIds":"[2]"})");
    drawn.request(R"({"is":"AR.i.arProbeInterface.setVisible","objectId":20,"visible":true})");
    drawn.frame();
    drawn.frame();

    gpu::RgbaImage picture;
    ASSERT_TRUE(drawn.target->readRgba(picture).success);
    ASSERT_EQ(picture.width, kWidth);
    const std::vector<unsigned char> oracle =
        image_testing::readBytes(image_testing::pictures() / "photo128x96.png.rgba");
    ASSERT_EQ(oracle.size(), size_t{kWidth} * kHeight * 4);
    int worst = 0;
    int worstX = 0, worstY = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = picture.pixel(x, y);
            const unsigned char* t = oracle.data() + (y * kWidth + x) * 4;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(p[c]) - int(t[c]));
                if (d > worst) worst = d, worstX = x, worstY = y;
            }
        }
    }
    EXPECT_LE(worst, 2) << "at (" << worstX << ", " << worstY << ")";
    if (worst > 2) {
        const auto out = std::filesystem::path(::testing::TempDir()) / "image_drawable_drawn.png";
        gpu::writePng(picture, out.string());
        ADD_FAILURE() << "the drawn picture: " << out;
    }
}

}  // namespace
}  // namespace norvaso::sdk_core
