// The product's render core under the bridge plug-in, drawn on Mesa into a 128 x 96 off-screen
// target: a world page's requests put a circle on a geo object ten metres north of the user,
// and the application object's frames draw it over the camera picture (here a flat colour laid
// down before each frame, as the camera renderer does before the scene).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine3d/graphics/gl.h"
#include "gpu/offscreen_target.h"
#include "gpu/png_file.h"
#include "gpu/rgba_image.h"
#include "render/scene/scene_testing.h"
#include "scene/bridge/bridge_testing.h"
#include "scene/core/core_3d_render_core.h"

namespace norvaso::sdk_core {
namespace {

using gameplay::gl;

constexpr int kWidth = 128;
constexpr int kHeight = 96;
// The camera picture: a colour no drawable of the tests has.
constexpr std::uint8_t kCamera[3] = {40, 90, 160};

bool near(const std::uint8_t* pixel, int r, int g, int b, int tolerance = 3) {
    return std::abs(pixel[0] - r) <= tolerance && std::abs(pixel[1] - g) <= tolerance &&
           std::abs(pixel[2] - b) <= tolerance;
}

bool isCamera(const std::uint8_t* pixel) { return near(pixel, kCamera[0], kCamera[1], kCamera[2]); }

class RenderCoreGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = gpu::OffscreenTarget::create(kWidth, kHeight);
        ASSERT_TRUE(made.isSuccess()) << made.status.error.getMessage();
        target = std::make_unique<gpu::OffscreenTarget>(std::move(made.value));
        target->bind();  // the game draws into the bound framebuffer
        bridge = std::make_unique<testing::BridgeFixture>();
        platform = std::make_unique<sdk_render_core::testing::SizedPlatform>(&quorvel(), kWidth,
                                                                            kHeight);
        quorvel().setPlatform(platform.get());
        ASSERT_EQ(quorvel().run(), 0);
        bridge->plugin->resume(0);
        // The camera reports its field of view once it runs, and the runtime the camera's
        // angle to the surface (90: upright, no turn of the projection).
        bridge->engine().horizontalFieldOfViewChanged(60);
        bridge->engine().cameraToSurfaceAngleChanged(90);
    }
    void TearDown() override {
        if (HasFailure() && picture.width > 0) {
            const auto out = std::filesystem::path(::testing::TempDir()) / "render_core_scene.png";
            gpu::writePng(picture, out.string());
            std::fprintf(stderr, "the last picture: %s\n", out.c_str());
        }
        if (bridge && bridge->plugin) {
            quorvel().shutdown();
            bridge->plugin.reset();
        }
        bridge.reset();
        platform.reset();
        target.reset();
    }

    Quorvel& quorvel() { return bridge->plugin->getQuorvel(); }
    std::string request(const std::string& text) { return bridge->request(text); }
    // One display frame: the camera picture, then the application object's frame; the picture
    // read back (rows top-down).
    const gpu::RgbaImage& frame() {
        target->bind();
        gl().glClearColor(kCamera[0] / 255.0f, kCamera[1] / 255.0f, kCamera[2] / 255.0f, 1);
        gl().glClear(GL_COLOR_BUFFER_BIT);
        quorvel().frame();
        EXPECT_TRUE(target->readRgba(picture).success);
        return picture;
    }
    const std::uint8_t* centre() const { return picture.pixel(kWidth / 2, kHeight / 2); }
    // How many pixels are not the camera's.
    int drawnPixels() const {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) n += isCamera(picture.pixel(x, y)) ? 0 : 1;
        return n;
    }
    // A red circle of radius 1 on geo object `object` at a location `northing` metres north of
    // the user, straight ahead of the camera.
    void redCircleAhead(long circle, long location, long object, float northing = 10) {
        request(R"({"is":"AR.i.circleInterface.createCircle","enabled":true,"radius":1,)"
                R"("opacity":1,"horizontalAnchor":1,"verticalAnchor":4,"fillColor":"#FF0000",)"
                R"("scaleX":1,"scaleY":1,"scaleZ":1,)"
                R"("objectId":)" + std::to_string(circle) + "}");
        request(R"({"is":"AR.i.relativeLocationInterface.createRelativeLocationToUser","objectId":)" +
                std::to_string(location) + R"(,"northing":)" + std::to_string(northing) +
                R"(,"easting":0,"altitudeDelta":0})");
        request(R"({"is":"AR.i.geoObjectInterface.createGeoObject","enabled":true,"objectId":)" +
                std::to_string(object) + R"(,"locationIds":"[)" + std::to_string(location) +
                R"(]","camDrawableIds":"[)" + std::to_string(circle) + R"(]"})");
    }

    sdk_render_core::testing::CoreHarness::Reset reset;
    std::unique_ptr<gpu::OffscreenTarget> target;
    std::unique_ptr<testing::BridgeFixture> bridge;
    std::unique_ptr<sdk_render_core::testing::SizedPlatform> platform;
    gpu::RgbaImage picture;
};

TEST_F(RenderCoreGpuTest, TheProductEngineHasTheSceneRenderer) {
    auto* core = dynamic_cast<Core3DRenderCore*>(bridge->engine().getRenderCore());
    ASSERT_NE(core, nullptr);
    EXPECT_NE(core->getCore3DEngine(), nullptr) << "drawables are made with its managers";
    EXPECT_EQ(core->getCore3DEngine()->getFieldOfView(), 60.0f) << "the camera's report";
}

// The circle shows over the camera picture, round, in the middle of the view; the picture
// outside it stays the camera's.
TEST_F(RenderCoreGpuTest, ACircleAheadOfTheUserIsDrawnOverTheCameraPicture) {
    frame();
    EXPECT_EQ(drawnPixels(), 0) << "an empty scene leaves the camera picture";
    redCircleAhead(1, 2, 3);
    frame();
    frame();
    ASSERT_TRUE(near(centre(), 255, 0, 0)) << int(centre()[0]) << "," << int(centre()[1]) << ","
                                           << int(centre()[2]);
    for (auto [x, y] : {std::pair{0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}}) {
        EXPECT_TRUE(isCamera(picture.pixel(x, y))) << x << "," << y;
    }
    // Round and centred, of the size the projection gives: a radius of 1 at 10 m under a
    // field of view of 60 degrees spans 1 / tan(30 deg) / 10 of the half height (48 px).
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (near(picture.pixel(x, y), 255, 0, 0, 40)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    const double diameter = 2 * 48 / std::tan(M_PI / 6) / 10;
    EXPECT_NEAR(right - left + 1, diameter, 2);
    EXPECT_NEAR(bottom - top + 1, diameter, 2);
    EXPECT_NEAR((left + right) / 2.0, kWidth / 2.0, 2);
    EXPECT_NEAR((top + bottom) / 2.0, kHeight / 2.0, 2);
    // Behind the user it is out of view.
    request(R"({"is":"AR.i.relativeLocationInterface.setNorthing","objectId":2,"northing":-10})");
    frame();
    EXPECT_EQ(drawnPixels(), 0);
}

// Paused, the world draws nothing; resumed (the renderer builds its programs again), the circle
// is back; destroyed, it is gone for good, and a new one draws.
TEST_F(RenderCoreGpuTest, PauseResumeAndDestroyStopAndRestartTheDrawing) {
    redCircleAhead(1, 2, 3);
    frame();
    frame();
    ASSERT_TRUE(near(centre(), 255, 0, 0));
    bridge->plugin->pause();
    frame();
    EXPECT_EQ(drawnPixels(), 0) << "paused";
    bridge->plugin->resume(0);
    frame();
    frame();
    EXPECT_TRUE(near(centre(), 255, 0, 0)) << "resumed";

    request(R"({"is":"AR.i.contextInterface.destroy","objectId":3})");
    frame();
    EXPECT_EQ(drawnPixels(), 0) << "the geo object destroyed";
    bridge->plugin->destroy();
    frame();
    EXPECT_EQ(drawnPixels(), 0);
    redCircleAhead(11, 12, 13);
    frame();
    EXPECT_TRUE(near(centre(), 255, 0, 0)) << "a new world draws";
}

// Sizes and settings no page should send: the frames go on, and the good circle still draws
// once the hostile objects are gone.
TEST_F(RenderCoreGpuTest, HostileSizesAndSettingsDoNotBreakTheFrame) {
    redCircleAhead(1, 2, 3);
    const char* hostile[] = {
        R"({"is":"AR.i.circleInterface.createCircle","enabled":true,"radius":1e300,"objectId":20})",
        R"({"is":"AR.i.circleInterface.createCircle","enabled":true,"radius":-1e38,"opacity":1e30,"objectId":21})",
        R"({"is":"AR.i.circleInterface.createCircle","enabled":true,"radius":NaN,"objectId":22})",
        R"({"is":"AR.i.relativeLocationInterface.createRelativeLocationToUser","objectId":23,)"
        R"("northing":1e39,"easting":-1e39,"altitudeDelta":3e38})",
        R"({"is":"AR.i.relativeLocationInterface.createRelativeLocationToUser","objectId":24,)"
        R"("northing":0,"easting":0,"altitudeDelta":0})",
        R"({"is":"AR.i.geoObjectInterface.createGeoObject","enabled":true,"objectId":25,)"
        R"("locationIds":"[23,24,2]","camDrawableIds":"[20,21,22]","radarDrawableIds":"[20]",)"
        R"("indicatorDrawableIds":"[21]"})",
        R"({"is":"AR.i.drawableInterface.setScaleX","objectId":21,"scaleX":1e38})",
        R"({"is":"AR.i.drawableInterface.setScaleY","objectId":21,"scaleY":-3e38})",
        R"({"is":"AR.i.contextInterface.setCullingDistance","cullingDistance":3e38})",
        R"({"is":"AR.i.contextInterface.setCullingDistance","cullingDistance":-5})",
        R"({"is":"AR.i.contextInterface.setGlobalSceneScale","globalSceneScale":1e38})",
    };
    for (const char* text : hostile) {
        request(text);
        frame();
    }
    EXPECT_EQ(bridge->engine().lockDepthForTesting(), 0);
    request(R"({"is":"AR.i.contextInterface.destroy","objectId":25})");
    request(R"({"is":"AR.i.contextInterface.setCullingDistance","cullingDistance":50000})");
    request(R"({"is":"AR.i.contextInterface.setGlobalSceneScale","globalSceneScale":1})");
    frame();
    frame();
    EXPECT_TRUE(near(centre(), 255, 0, 0)) << int(centre()[0]) << "," << int(centre()[1]) << ","
                                           << int(centre()[2]);
}

// The render thread's frames (here the test's thread, which holds the GL context) against a
// bridge thread's requests that make and destroy drawables and change the renderer's settings,
// and a platform thread's camera reports: every change waits for the engine lock, and the last
// circle is drawn once the bridge is done.
TEST_F(RenderCoreGpuTest, FramesAndRequestsFromOtherThreadsShareTheRenderer) {
    std::atomic<bool> done{false};
    std::thread bridgeThread([&] {
        for (int round = 0; round < 30; ++round) {
            const long base = 100 + round * 10;
            redCircleAhead(base, base + 1, base + 2);
            request(R"({"is":"AR.i.contextInterface.setCullingDistance","cullingDistance":)" +
                    std::to_string(1000 + round) + "}");
            request(R"({"is":"AR.i.contextInterface.setDistanceBasedScalingParameters","dbs":0.1,)"
                    R"("dCutOffMin":10,"dCutOffMax":20000})");
            if (round < 29) {
                request(R"({"is":"AR.i.contextInterface.destroy","objectId":)" + std::to_string(base + 2) + "}");
            }
        }
        done = true;
    });
    std::thread cameraThread([&] {
        for (int i = 0; i < 30 && !done.load(); ++i) {
            bridge->engine().horizontalFieldOfViewChanged(60);
            bridge->engine().cameraToSurfaceAngleChanged(90);
        }
    });
    while (!done.load()) frame();
    bridgeThread.join();
    cameraThread.join();
    frame();
    frame();
    EXPECT_TRUE(near(centre(), 255, 0, 0));
    EXPECT_EQ(bridge->engine().lockDepthForTesting(), 0);
}

}  // namespace
}  // namespace norvaso::sdk_core
