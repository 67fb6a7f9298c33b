// The first AR view: the whole renderer on Mesa. The internal OpenGL ES system's render loop,
// ticked by hand over a 128 x 96 layer, shows managed NV21 camera frames made by ffmpeg from a
// photograph; its draw handler runs the scene engine's frame through the scene renderer core: a
// box occluder before the real model, three overlapping billboards, an HTML billboard, border
// indicators and a radar, over eight frames while the device turns. Independent probes first,
// then the golden pictures.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/graphics/graphics_testing.h"
#include "engine3d/testing/gl_recorder.h"
#include "gpu/png_file.h"
#include "gpu/rgba_image.h"
#include "platform/shims/quartzcore/display_link.h"
#include "render/platform/rendering/apple_rendering_module.h"
#include "render/platform/rendering/internal_opengles_rendering_system.h"
#include "render/platform/rendering/opengles_rendering_system_wrappers.h"
#include "render/platform/system/no_system_resources.h"
#include "render/scene/model_folder_testing.h"
#include "render/scene/models/procedural_models.h"
#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/overlays/indicator_manager.h"
#include "render/scene/overlays/radar_manager.h"
#include "render/scene/resources/texture.h"
#include "render/scene/scene_testing.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/tracking_parameters_internal.h"
#include "sdk/runtime/universal_component.h"
#include "testsupport/material.h"

namespace norvaso::apple {
class AppleCameraModuleInternal {};
}  // namespace norvaso::apple

namespace norvaso::sdk_render_core::ar_view_testing {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr int kFrames = 8;
using Mat = Eigen::Matrix4f;
using Bytes = std::vector<std::uint8_t>;

// Frames of a photograph at the layer's size (testdata/camera_background/frames.sh).
std::optional<std::filesystem::path> cameraFrames() {
    static const std::optional<std::filesystem::path> folder = [] {
        const auto picture = norvaso::testing::skimageImage("astronaut.png");
        if (!picture || !norvaso::testing::haveProgram("ffmpeg")) return std::optional<std::filesystem::path>();
        const auto script = norvaso::testing::testData("camera_background/frames.sh");
        return norvaso::testing::sharedMaterial("ar_view_frames", {script}, [&](const std::filesystem::path& out) {
            return norvaso::testing::runCommand("sh " + norvaso::testing::shellQuoted(script) + " " +
                                                norvaso::testing::shellQuoted(*picture) + " 128x96 " +
                                                norvaso::testing::shellQuoted(out)) == 0;
        });
    }();
    return folder;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

using NoResources = norvaso::render::NoSystemResources;

class NoRuntime : public sdk::RuntimeModuleInterface {
  public:
    void update() override {}
    void draw() override {}
    void surfaceChanged(sdk::Size<int>) override {}
    void cameraToSurfaceAngleChanged(float) override {}
};

// The host of the AR view: its draw handler runs the scene engine's frame.
struct Host : apple::InternalOpenGLESRenderingDataSource {
    std::function<void(double)> draw;
    std::function<void()> getInternalUpdateHandler() override {
        return [] {};
    }
    std::function<void(double, double)> getInternalDrawHandler() override {
        return [this](double t, double) {
            if (draw) draw(t);
        };
    }
};

// A solid 4 x 4 texture.
std::unique_ptr<Texture> solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto texture = std::make_unique<Texture>();
    const std::uint32_t word = 0xFF000000u | (std::uint32_t(b) << 16) | (std::uint32_t(g) << 8) | r;
    std::vector<std::uint32_t> pixels(16, word);
    EXPECT_TRUE(texture->importImageData(4, 4, pixels.data(), false));
    return texture;
}

Eigen::Vector2f toWindow(const Mat& clipFromLocal, float x, float y) {
    const Eigen::Vector4f c = clipFromLocal * Eigen::Vector4f(x, y, 0, 1);
    return {(c.x() / c.w() * 0.5f + 0.5f) * kWidth, (0.5f - c.y() / c.w() * 0.5f) * kHeight};
}

// Whether the window point lies inside the quad (-0.5..0.5)^2 of `clipFromLocal`.
bool covers(const Mat& clipFromLocal, const Eigen::Vector2f& p) {
    const Eigen::Vector2f a = toWindow(clipFromLocal, -0.5f, -0.5f), b = toWindow(clipFromLocal, 0.5f, -0.5f),
                          c = toWindow(clipFromLocal, 0.5f, 0.5f), d = toWindow(clipFromLocal, -0.5f, 0.5f);
    auto side = [&](Eigen::Vector2f u, Eigen::Vector2f v) { return (v.x() - u.x()) * (p.y() - u.y()) - (v.y() - u.y()) * (p.x() - u.x()); };
    const float s0 = side(a, b), s1 = side(b, c), s2 = side(c, d), s3 = side(d, a);
    return (s0 > 0 && s1 > 0 && s2 > 0 && s3 > 0) || (s0 < 0 && s1 < 0 && s2 < 0 && s3 < 0);
}

Mat facing(const Eigen::Vector3f& position) {
    const Eigen::Vector3f z = (-position).normalized();
    const Eigen::Vector3f x = Eigen::Vector3f::UnitY().cross(z).normalized();
    const Eigen::Vector3f y = z.cross(x).normalized();
    Mat m = Mat::Identity();
    m.block<3, 1>(0, 0) = x, m.block<3, 1>(0, 1) = y, m.block<3, 1>(0, 2) = z;
    return m;
}
Mat perspective(float fovDegrees, float aspect, float n, float f) {
    const float cot = 1 / std::tan(fovDegrees / 180 * 3.1415927f * 0.5f);
    Mat p = Mat::Zero();
    p(0, 0) = cot / aspect, p(1, 1) = cot, p(2, 2) = (n + f) / (n - f), p(3, 2) = -1, p(2, 3) = 2 * n * f / (n - f);
    return p;
}
Mat yaw(float degrees) {
    return Eigen::Affine3f(Eigen::AngleAxisf(degrees / 180 * 3.1415927f, Eigen::Vector3f::UnitY())).matrix();
}

int differenceToGolden(const gpu::RgbaImage& picture, const std::string& name, int* beyond) {
    const std::filesystem::path golden = norvaso::testing::testData("render/scene/" + name);
    int worst = 256;
    *beyond = picture.width * picture.height;
    if (std::filesystem::exists(golden)) {
        const gameplay::testkit::DecodedPng expected = gameplay::testkit::decodeWithLibpng(golden.string(), true, false);
        if (static_cast<int>(expected.width) == picture.width && static_cast<int>(expected.height) == picture.height) {
            worst = 0;
            *beyond = 0;
            for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
                int pixelWorst = 0;
                for (int c = 0; c < 4; ++c)
                    pixelWorst = std::max(pixelWorst, std::abs(int(picture.pixels[i + c]) - int(expected.pixels[i + c])));
                worst = std::max(worst, pixelWorst);
                *beyond += pixelWorst > 2;
            }
        }
    }
    const bool missing = worst == 256;
    if (missing || *beyond * 1000 > picture.width * picture.height) {
        const char* folder = std::getenv("NORVASO_TEST_ARTIFACT_DIR");
        const std::filesystem::path out =
            std::filesystem::path(folder != nullptr ? folder : std::filesystem::temp_directory_path().string()) /
            "norvaso-artifacts";
        std::filesystem::create_directories(out);
        gpu::writePng(picture, (out / name).string());
        // A golden is committed only after a person has looked at the picture: until then the
        // probes alone decide.
        if (missing) {
            std::printf("%s has no golden yet; the picture drawn is %s\n", name.c_str(), (out / name).string().c_str());
            return worst;
        }
        ADD_FAILURE() << name << ": " << *beyond << " pixels differ by more than 2 (worst " << worst
                      << "); the picture drawn is " << (out / name).string();
    }
    return worst;
}

class ArView : public ::testing::Test {
  protected:
    void SetUp() override {
        quartzcore::setManualDisplayLinkTicks(true);
        context = eagl::EAGLContext::create(eagl::EAGLRenderingAPI::OpenGLES3);
        ASSERT_TRUE(context && eagl::EAGLContext::setCurrentContext(context));
        auto& gl = gameplay::gl();
        gl.glGenTextures(1, &layerTexture);
        gl.glBindTexture(GL_TEXTURE_2D, layerTexture);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.glGenRenderbuffers(1, &layerDepth);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, layerDepth);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
        gl.glGenFramebuffers(1, &layer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, layer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, layerTexture, 0);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, layerDepth);
        ASSERT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        gl.glViewport(0, 0, kWidth, kHeight);

        component.getPlatformRuntimeModule()->setRuntimeInterface(&runtimeInterface);
        runtimeInterface.setComponentStartHandler([] { return sdk::CallStatus::Success(); });
        runtimeInterface.setComponentStopHandler([] {});
        component.getPlatformCameraModule()->getCameraParameters().setInternalCameraParameters(&camera);
        renderingModule.connect(&runtimeInterface);
        auto& runtimeParameters = runtimeInterface.getInternalRuntimeParameters();
        runtimeParameters.setSurfaceSize({kWidth, kHeight});
        camera.setCameraFrameSize({kWidth, kHeight});
        system->getCameraFrameRenderer()->setDataSource(
            system->createCameraFrameInputPluginModuleDataSource(runtimeParameters, camera));
        harness = std::make_unique<testing::CoreHarness>(kWidth, kHeight, "", testing::CoreHarness::Gl::Driver);
        harness->core->cameraFieldOfViewChanged(60);
        harness->core->useFixedOrientationMatrix(true);
    }
    void TearDown() override {
        harness.reset();
        system->stop();
        ASSERT_TRUE(eagl::EAGLContext::setCurrentContext(context));
        auto& gl = gameplay::gl();
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.glDeleteFramebuffers(1, &layer);
        gl.glDeleteRenderbuffers(1, &layerDepth);
        gl.glDeleteTextures(1, &layerTexture);
        eagl::EAGLContext::setCurrentContext(nullptr);
        quartzcore::setManualDisplayLinkTicks(false);
    }

    // The camera frame `id` enters the ring buffer and the trackers have processed it.
    void cameraFrame(std::int64_t id, Bytes& nv21) {
        const sdk::ColorCameraFrameMetadata metadata(60.0f, {kWidth, kHeight}, sdk::CameraPosition::Back,
                                                     sdk::ColorSpace::YUV_420_NV21, 1000);
        sdk::ManagedCameraFrame frame(sdk::CameraFrame(
            id, 0, metadata, {sdk::CameraFramePlane(nv21.data(), nv21.size(), 1, kWidth)}));
        system->getInputPluginCameraFrameRingBuffer().newCameraFrameAvailable(frame);
        tracking.setProcessedFrameId(id);
    }
    gpu::RgbaImage read() {
        gpu::RgbaImage picture;
        picture.width = kWidth, picture.height = kHeight;
        picture.pixels.resize(kWidth * kHeight * 4);
        Bytes bottomUp(picture.pixels.size());
        gameplay::gl().glBindFramebuffer(GL_FRAMEBUFFER, layer);
        gameplay::gl().glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        for (int y = 0; y < kHeight; ++y)
            std::copy_n(bottomUp.data() + (kHeight - 1 - y) * kWidth * 4, kWidth * 4, picture.pixels.data() + y * kWidth * 4);
        return picture;
    }

    std::shared_ptr<eagl::EAGLContext> context;
    GLuint layer = 0, layerTexture = 0, layerDepth = 0;
    sdk::UniversalComponent component{"/tmp/t", "/tmp/d", "Linux"};
    NoRuntime runtime;
    universal_sdk::PlatformRuntimeInterface runtimeInterface{component, runtime};
    universal_sdk::CameraParametersInternal camera;
    universal_sdk::TrackingParametersInternal tracking;
    NoResources resources;
    apple::AppleCameraModuleInternal cameraModuleInternal;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<ios::InternalOpenGLESRenderingSystemInternal> system =
        std::make_shared<ios::InternalOpenGLESRenderingSystemInternal>(sdk::OpenGLESRenderingAPI::OpenGLES3, 30, host);
    apple::AppleRenderingModuleInternal internal{component,
                                                 resources,
                                                 cameraModuleInternal,
                                                 *component.getPlatformCameraModule(),
                                                 runtimeInterface.getInternalRuntimeParameters(),
                                                 tracking,
                                                 system};
    ios::iOSRenderingModule renderingModule{component, internal};
    std::unique_ptr<testing::CoreHarness> harness;
};

TEST_F(ArView, CameraModelsBillboardsIndicatorsAndRadarOverEightFrames) {
    const auto frames = cameraFrames();
    ASSERT_TRUE(frames) << "needs ffmpeg and python3-skimage (scripts/install-deps)";
    const auto folder = testing::skinnedModelFolder();
    ASSERT_TRUE(folder);
    Bytes nv21 = readFile(*frames / "nv21.raw");
    const Bytes oracle = readFile(*frames / "oracle.rgb");
    ASSERT_EQ(nv21.size(), std::size_t(kWidth * kHeight * 3 / 2));
    ASSERT_EQ(oracle.size(), std::size_t(kWidth * kHeight * 3));

    Core3DEngine& core = *harness->core;
    auto& services = harness->engine.services;
    auto htmlService = std::make_unique<testing::RecordingHtmlService>(services);
    testing::RecordingHtmlService* html = htmlService.get();
    ASSERT_TRUE(services.registerService(std::move(htmlService)));

    std::int64_t frameId = 0;
    double time = 0;
    float yawDegrees = 0;
    int drawn = 0;
    int ticks = 0;
    host->draw = [&](double t) {
        Mat orientation = yaw(yawDegrees);
        core.setFixedOrientationMatrix(orientation.data());
        harness->frameAt(t * 1000);
        ++drawn;
    };
    auto loop = system->getRenderer().lock();
    ASSERT_TRUE(loop);
    runtimeInterface.resume();
    auto tick = [&] {
        cameraFrame(++frameId, nv21);
        gameplay::gl().glBindFramebuffer(GL_FRAMEBUFFER, layer);
        gameplay::gl().glViewport(0, 0, kWidth, kHeight);
        ++ticks;
        loop->renderFrame(time += 1.0 / 30, 1.0 / 30);
    };
    tick();  // shaders and materials are made in the first frame

    // 3D: the real model with a box occluder before it.
    ModelManager& models = harness->models();
    const int modelOwner = 1, boxOwner = 2;
    Renderable3dModel* body = models.createRenderable3dModel(folder->string(), nullptr, false);
    body->rotatesToCamera = false;
    testing::CountingInitializedListener initialized;
    Renderable3dModelInstance* bodyInstance =
        models.createRenderableInstance(1, *body, initialized, RenderableInstance::WORLD_PLACED, &modelOwner, 0);
    bodyInstance->setEnabled(true);
    tick();
    ASSERT_NE(body->getModel(), nullptr);
    const gameplay::BoundingSphere bounds = gameplay::SceneInitializer::getBoundingSphere(body->getModel());
    const float r = bounds.radius;
    ASSERT_GT(r, 0);
    // The model's centre 8 radii ahead (its long body lies on the horizon); a box occluder of one
    // radius at 4 radii, a little to the right, hides part of it.
    bodyInstance->setPosition(PVRTVec3(-bounds.center.x, -bounds.center.y, -bounds.center.z - 8 * r));
    const Eigen::Vector3f boxPosition(0.3f * r, 0, -4 * r);
    auto* box = models.createRenderableBox(r, r, r, nullptr, true);
    box->rotatesToCamera = false;
    Renderable3dModelInstance* boxInstance =
        models.createRenderableInstance(2, *box, initialized, RenderableInstance::WORLD_PLACED, &boxOwner, 0);
    boxInstance->setEnabled(true);
    boxInstance->setPosition(PVRTVec3(boxPosition.x(), boxPosition.y(), boxPosition.z()));

    // Billboards: three overlapping at opacities 1, 0.6 and 0.3, farthest first; an HTML one.
    BillboardManager& billboards = *core.getBillboardManager();
    MaterialManager& materials = *core.getMaterialManager();
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<std::unique_ptr<IMaterial>> owned;
    auto textured = [&](Renderable2d& renderable, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        textures.push_back(solid(red, green, blue));
        owned.emplace_back(materials.createSingleTextureMaterialWithDefaultProgram(textures.back().get()));
        renderable.material = owned.back().get();
    };
    struct Flat {
        std::array<std::uint8_t, 3> colour;
        float opacity;
        Eigen::Vector3f position;
        int owner;
        Billboard* billboard = nullptr;
        RenderableInstance* instance = nullptr;
    };
    std::vector<Flat> flats = {{{230, 40, 40}, 1.0f, {1.5f, 1.25f, -6.0f}, 11},
                               {{40, 220, 60}, 0.6f, {1.2f, 1.0f, -5.0f}, 12},
                               {{50, 80, 240}, 0.3f, {0.9f, 0.75f, -4.0f}, 13}};
    for (Flat& flat : flats) {
        flat.billboard = billboards.createBillboard(&flat.owner);
        textured(*flat.billboard, flat.colour[0], flat.colour[1], flat.colour[2]);
        flat.billboard->opacity = flat.opacity;
        flat.billboard->width = flat.billboard->height = 0.8f;
        flat.instance = billboards.createRenderableInstance(flat.owner, *flat.billboard, RenderableInstance::WORLD_PLACED,
                                                            &flat.owner, nullptr);
        flat.instance->setPosition(PVRTVec3(flat.position.x(), flat.position.y(), flat.position.z()));
        flat.instance->setEnabled(true);
    }
    int htmlOwner = 14;
    HtmlRenderable* htmlBillboard = billboards.createHtmlRenderable(42, &htmlOwner);
    ASSERT_NE(htmlBillboard, nullptr);
    textured(*htmlBillboard, 250, 250, 250);
    htmlBillboard->width = 0.6f, htmlBillboard->height = 0.3f;
    RenderableInstance* htmlInstance =
        billboards.createRenderableInstance(14, *htmlBillboard, RenderableInstance::WORLD_PLACED, &htmlOwner, nullptr);
    htmlInstance->setPosition(PVRTVec3(0.2f, -1.2f, -5));
    htmlInstance->setEnabled(true);

    // Radar: a background with a north indicator at a positive radius and three points.
    RadarManager& radar = *core.getRadarManager();
    textures.push_back(solid(60, 60, 60));
    Texture* radarBackground = textures.back().get();
    textures.push_back(solid(250, 220, 0));
    Texture* north = textures.back().get();
    radar.setRadarImageWidth(64), radar.setRadarImageHeight(64);
    radar.setNorthIndicatorImageWidth(8), radar.setNorthIndicatorImageHeight(8);
    radar.setRadiusNorthIndicator(0.45f);
    radar.setImgBackground(radarBackground);
    radar.setImgNorthIndicator(north);
    radar.setWidth(0.4f);
    radar.setPositionX(0.03f), radar.setPositionY(0.03f);
    radar.setEnabled(true);
    Radarpoint* point = radar.createRadarpoint(nullptr);
    textured(*point, 255, 255, 255);
    point->width = point->height = 0.3f;
    const std::array<Eigen::Vector3f, 3> radarPositions = {
        Eigen::Vector3f(0, 0, -100), Eigen::Vector3f(60, 0, 0), Eigen::Vector3f(-40, 0, 50)};
    std::vector<RenderableInstance*> radarInstances;
    for (const Eigen::Vector3f& p : radarPositions) {
        radarInstances.push_back(radar.createRenderableInstance(0, *point, PVRTVec3(p.x(), p.y(), p.z()), 0, nullptr));
        radarInstances.back()->setEnabled(true);
    }

    // Indicators on the four borders.
    IndicatorManager& indicators = *core.getIndicatorManager();
    Indicator* indicator = indicators.createIndicator(nullptr);
    textured(*indicator, 240, 0, 240);
    indicator->width = indicator->height = 0.12f;
    const std::array<Eigen::Vector3f, 4> indicatorPositions = {
        Eigen::Vector3f(-50, 0, -1), Eigen::Vector3f(50, 0, -1), Eigen::Vector3f(0, 50, -1), Eigen::Vector3f(0, -50, -1)};
    for (const Eigen::Vector3f& p : indicatorPositions) {
        indicators.createRenderableInstance(0, *indicator, PVRTVec3(p.x(), p.y(), p.z()), 0, nullptr)->setEnabled(true);
    }

    // New instances have their distances from their first frame on, so that frame may still
    // draw them in creation order.
    tick();
    Eigen::Vector2f firstHtmlCentre(0, 0);
    gameplay::testkit::GlRecorder recorder;  // forwards to the driver; counts the calls per frame
    for (int f = 0; f < kFrames; ++f) {
        yawDegrees = (static_cast<float>(f) - 3.5f) * 1.5f;
        recorder.clear();
        html->updates.clear();
        tick();
        const std::size_t calls = recorder.calls().size();
        gpu::RgbaImage picture = read();
        std::printf("frame %d: %d drawn, %d dropped, %zu GL calls\n", f, drawn, ticks - drawn, calls);

        // The core's view-projection: projection x device orientation.
        const Mat vp = perspective(60, float(kWidth) / kHeight, 1, 55000) * yaw(yawDegrees);
        auto pixel = [&](const Eigen::Vector2f& p) {
            return picture.pixel(std::clamp(int(p.x()), 0, kWidth - 1), std::clamp(int(p.y()), 0, kHeight - 1));
        };
        auto backgroundAt = [&](const Eigen::Vector2f& p) {
            const int x = std::clamp(int(p.x()), 0, kWidth - 1), y = std::clamp(int(p.y()), 0, kHeight - 1);
            return Eigen::Vector3f(oracle[(y * kWidth + x) * 3], oracle[(y * kWidth + x) * 3 + 1], oracle[(y * kWidth + x) * 3 + 2]);
        };
        // Each billboard's centre: the background with every quad that covers it blended over it,
        // farthest first.
        std::vector<Mat> quads;
        for (const Flat& flat : flats)
            quads.push_back(vp * Eigen::Affine3f(Eigen::Translation3f(flat.position)).matrix() * facing(flat.position) *
                            Eigen::Affine3f(Eigen::Scaling(0.8f, 0.8f, 1.0f)).matrix());
        for (std::size_t i = 0; i < flats.size(); ++i) {
            // The centre of the pixel that holds the quad's centre.
            const Eigen::Vector2f exact = toWindow(quads[i], 0, 0);
            const Eigen::Vector2f centre(std::floor(exact.x()) + 0.5f, std::floor(exact.y()) + 0.5f);
            Eigen::Vector3f expected = backgroundAt(centre);
            for (std::size_t j = 0; j < flats.size(); ++j) {  // farthest (index 0) first
                if (!covers(quads[j], centre)) continue;
                const Eigen::Vector3f colour(flats[j].colour[0], flats[j].colour[1], flats[j].colour[2]);
                expected = flats[j].opacity * colour + (1 - flats[j].opacity) * expected;
            }
            const std::uint8_t* p = pixel(centre);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], expected[c], 3) << "frame " << f << " billboard " << i << " channel " << c;
        }
        // The camera picture replaces the last frame: where the HTML billboard was in the first
        // frame, the last one shows the picture again (the scene leaves blending on).
        const Mat htmlQuad = vp * Eigen::Affine3f(Eigen::Translation3f(0.2f, -1.2f, -5)).matrix();
        const Eigen::Vector2f htmlCentre = toWindow(htmlQuad, 0, 0);
        if (f == 0) firstHtmlCentre = htmlCentre;
        if (f == kFrames - 1) {
            ASSERT_GT((htmlCentre - firstHtmlCentre).norm(), 8) << "the device turned far enough";
            const std::uint8_t* p = pixel(firstHtmlCentre);
            const Eigen::Vector3f expected = backgroundAt(firstHtmlCentre);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], expected[c], 6) << "where the HTML billboard was";
        }
        ASSERT_EQ(html->updates.size(), 1u) << "the HTML billboard is in view";
        EXPECT_EQ(html->updates.front().id, 42);

        auto near = [&](const Eigen::Vector2f& at, const Eigen::Vector3f& expected, int tolerance, const std::string& what) {
            const std::uint8_t* p = pixel(at);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(p[c], expected[c], tolerance) << "frame " << f << " " << what << " at " << at.transpose();
        };
        // The camera picture where nothing is drawn.
        for (const Eigen::Vector2f& at : {Eigen::Vector2f(110, 15), Eigen::Vector2f(20, 85), Eigen::Vector2f(100, 85),
                                         Eigen::Vector2f(60, 30)})
            near(at, backgroundAt(at), 2, "background");
        // The box occluder hides the model behind it: its centre shows the camera picture, while
        // the model is drawn on the horizon to its right.
        const Mat boxQuad = vp * Eigen::Affine3f(Eigen::Translation3f(boxPosition)).matrix();
        const Eigen::Vector2f boxCentre = toWindow(boxQuad, 0, 0);
        near(boxCentre, backgroundAt(boxCentre), 6, "box occluder");
        int modelPixels = 0;
        Eigen::Vector2f modelPixel(-1, -1);
        for (int x = int(boxCentre.x()) + 14; x < kWidth - 8; ++x) {
            const Eigen::Vector2f at(x + 0.5f, 47.5f);
            const std::uint8_t* p = pixel(at);
            if ((Eigen::Vector3f(p[0], p[1], p[2]) - backgroundAt(at)).cwiseAbs().maxCoeff() > 40 && p[0] < 30) {
                ++modelPixels;
                if (modelPixel.x() < 0) modelPixel = at;
            }
        }
        EXPECT_GT(modelPixels, 10) << "frame " << f << ": the model is drawn beside the box";

        // Indicators at the middles of the four borders.
        const Eigen::Vector3f magenta(240, 0, 240);
        for (const Eigen::Vector2f& at : {Eigen::Vector2f(1, 48), Eigen::Vector2f(126, 48), Eigen::Vector2f(64, 1),
                                         Eigen::Vector2f(64, 94)})
            near(at, magenta, 3, "indicator");

        // Radar points where the radar's placement and the compass put them.
        {
            const float w = 1, h = float(kHeight) / kWidth, a = float(kWidth) / kHeight;
            const float sx = h * 0.4f, sy = w * 0.4f / a;
            const Mat radarRect = Eigen::Affine3f(Eigen::Translation3f(-w / 2 + sx / 2 + h * 0.03f, h / 2 - sy / 2 - h * 0.03f, 0)).matrix() *
                                  Eigen::Affine3f(Eigen::Scaling(sx, sy, 1.0f)).matrix();
            const Mat inverse = yaw(yawDegrees).inverse();
            Eigen::Vector3f heading(inverse(0, 2) + inverse(0, 3), 0, inverse(2, 2) + inverse(2, 3));
            heading.normalize();
            Mat c0 = Mat::Identity();
            c0(0, 0) = heading.z(), c0(2, 0) = -heading.x(), c0(0, 2) = heading.x(), c0(2, 2) = heading.z();
            const Mat compass = Eigen::Affine3f(Eigen::AngleAxisf(1.5707964f, Eigen::Vector3f::UnitX())).matrix() * c0 *
                                Eigen::Affine3f(Eigen::AngleAxisf(-1.5707964f, Eigen::Vector3f::UnitX())).matrix();
            const float range = 100, scale = 0.5f / range;
            for (const Eigen::Vector3f& p : radarPositions) {
                const Eigen::Vector4f local = radarRect * Eigen::Affine3f(Eigen::Scaling(scale, scale, 0.0f)).matrix() * compass *
                                              Eigen::Vector4f(p.x(), -p.z(), 0, 1);
                const Eigen::Vector2f at((local.x() * 2 / w * 0.5f + 0.5f) * kWidth, (0.5f - local.y() * 2 / h * 0.5f) * kHeight);
                near(at, Eigen::Vector3f(255, 255, 255), 3, "radar point");
            }
        }

        // Touches: each billboard's centre names it among the hits, and the model is hit first.
        for (std::size_t i = 0; i < flats.size(); ++i) {
            const Eigen::Vector2f centre = toWindow(quads[i], 0, 0);
            const float nx = centre.x() / kWidth * 2 - 1, ny = 1 - centre.y() / kHeight * 2;
            const std::list<HitOwnerPair> hits = core.getHitOwners(PVRTVec3(nx, ny, -1), PVRTVec3(nx, ny, 1));
            EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [&](const HitOwnerPair& hit) { return hit.owner == &flats[i].owner; }))
                << "frame " << f << " billboard " << i;
        }
        if (modelPixel.x() >= 0) {
            const float nx = modelPixel.x() / kWidth * 2 - 1, ny = 1 - modelPixel.y() / kHeight * 2;
            const std::list<HitOwnerPair> hits = core.getHitOwners(PVRTVec3(nx, ny, -1), PVRTVec3(nx, ny, 1));
            ASSERT_FALSE(hits.empty()) << "frame " << f;
            EXPECT_EQ(hits.front().owner, &modelOwner) << "frame " << f;
        }

        {
            char name[64];
            std::snprintf(name, sizeof name, "ar_view_%d.png", f);
            int beyond = 0;
            differenceToGolden(picture, name, &beyond);
        }
    }
    (void)htmlInstance;
    (void)radarInstances;
}

}  // namespace
}  // namespace norvaso::sdk_render_core::ar_view_testing
