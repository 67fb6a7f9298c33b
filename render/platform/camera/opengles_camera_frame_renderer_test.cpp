#include "render/platform/camera/opengles_camera_frame_renderer.h"

#include <gtest/gtest.h>

#include "engine3d/testing/gl_no_op.h"
#include "engine3d/testing/gl_recorder.h"
#include "render/platform/camera/camera_frame_data_sources.h"
#include "render/platform/camera/camera_test_support.h"

namespace {

using namespace norvaso::universal_sdk;
using namespace norvaso::camera_testing;
using gameplay::testkit::GlRecorder;
using norvaso::gpu::RgbaImage;
using norvaso::render::testing::flatImage;
using norvaso::render::testing::imagesMatch;
using norvaso::render::testing::readBoundFramebuffer;
using norvaso::sdk::CameraFramePlane;
using norvaso::sdk::CameraPosition;
using norvaso::sdk::ColorSpace;
using norvaso::sdk::Size;

using Uvs = std::array<float, 8>;

// uv of V0..V3 as (u, v) pairs.
std::array<std::pair<float, float>, 4> cornerUvs(const OpenGLESCameraFrameRenderer& renderer) {
    const auto& data = renderer.vertexData();
    return {{{data[2], data[3]}, {data[6], data[7]}, {data[10], data[11]}, {data[14], data[15]}}};
}

TEST(CameraQuadGeometry, AngleDecidesWhichTexturePairEachCornerTakes) {
    const Uvs uvs{0, 1, 2, 3, 4, 5, 6, 7};  // P0 (0, 1), P1 (2, 3), P2 (4, 5), P3 (6, 7)
    struct Case {
        float angle;
        std::array<std::pair<float, float>, 4> expected;
    };
    const Case cases[] = {
        {0, {{{6, 7}, {0, 1}, {2, 3}, {4, 5}}}},
        {90, {{{0, 1}, {2, 3}, {4, 5}, {6, 7}}}},
        {180, {{{2, 3}, {4, 5}, {6, 7}, {0, 1}}}},
        {270, {{{4, 5}, {6, 7}, {0, 1}, {2, 3}}}},
        {45, {{{4, 5}, {6, 7}, {0, 1}, {2, 3}}}},
    };
    gameplay::testkit::NoOpGl noOp;
    for (const Case& c : cases) {
        OpenGLESCameraFrameRenderer renderer;
        renderer.setCamGeometryForRotation(c.angle, {2, 3}, uvs);
        EXPECT_EQ(cornerUvs(renderer), c.expected) << c.angle;
        const auto& d = renderer.vertexData();
        EXPECT_EQ((std::array<float, 8>{d[0], d[1], d[4], d[5], d[8], d[9], d[12], d[13]}),
                  (std::array<float, 8>{2, -3, 2, 3, -2, 3, -2, -3}));
    }
}

// Camera frames of plug-ins as the ring holds them.
struct ManagedFrames {
    std::vector<Bytes> pixels;
    void push(ManagedCameraFrameRingBuffer& ring, long id, const RgbPicture& picture,
              CameraPosition position = CameraPosition::Back) {
        pixels.push_back(picture.rgb);
        const norvaso::sdk::ColorCameraFrameMetadata metadata(
            60.0f, {picture.width, picture.height}, position, ColorSpace::RGB, 1000);
        norvaso::sdk::ManagedCameraFrame frame(norvaso::sdk::CameraFrame(
            id, 0, metadata,
            {CameraFramePlane(pixels.back().data(), static_cast<unsigned>(pixels.back().size()), 3,
                              picture.width * 3)}));
        ring.newCameraFrameAvailable(frame);
        frame.lockForCopy();
        frame.copyIfNeeded();
        frame.unlockAfterCopy();
    }
};

// A renderer over the managed source, with the parameters a rendering system would hand it.
struct ManagedBackground {
    ManagedCameraFrameRingBuffer ring{4};
    OpenGLESManagedCameraFrameConverter converter{OpenGLESRenderingAPI::OpenGLES3};
    CameraParametersInternal camera;
    RuntimeParametersInternal runtime;
    OpenGLESCameraFrameRenderer renderer;
    ManagedFrames frames;
    int geometryUpdates = 0;

    explicit ManagedBackground(Size<int> surface, float angle = 0) {
        runtime.setSurfaceSize(surface);
        runtime.setCameraToSurfaceAngle(angle);
        camera.setCameraPosition(CameraPosition::Back);
        renderer.setDataSource(
            std::make_unique<ManagedCameraFrameDataSource>(ring, converter, runtime, camera));
    }
    // The renderer's own handler wrapped so the updates are counted.
    void countGeometryUpdates() {
        auto source = std::make_unique<ManagedCameraFrameDataSource>(ring, converter, runtime, camera);
        auto* raw = source.get();
        renderer.setDataSource(std::move(source));
        raw->setGeometryUpdateRequiredHandler([this](float a, norvaso::sdk::Scale2D<float> s, const Uvs& u) {
            ++geometryUpdates;
            renderer.setCamGeometryForRotation(a, s, u);
        });
    }
};

class CameraBackground : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = norvaso::gpu::OffscreenTarget::create(64, 48, norvaso::gpu::DepthBuffer::None);
        ASSERT_TRUE(made.isSuccess());
        target = std::move(made.value);
        target.bind();
    }
    // Fills the target with red, so a clear shows.
    void paintRed() {
        gameplay::gl().glClearColor(1, 0, 0, 1);
        gameplay::gl().glClear(GL_COLOR_BUFFER_BIT);
    }
    RgbaImage picture() { return readBoundFramebuffer(64, 48); }
    RgbaImage black() { return flatImage(64, 48, {0, 0, 0, 255}); }

    norvaso::gpu::OffscreenTarget target;
};

// A picture of four coloured quadrants: red top left, green top right, blue bottom left, white
// bottom right.
RgbPicture quadrants(int width, int height) {
    RgbPicture picture{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            std::uint8_t rgb[3] = {0, 0, 0};
            if (!right && !bottom) rgb[0] = 255;
            if (right && !bottom) rgb[1] = 255;
            if (!right && bottom) rgb[2] = 255;
            if (right && bottom) rgb[0] = rgb[1] = rgb[2] = 255;
            std::copy_n(rgb, 3, picture.rgb.data() + (y * width + x) * 3);
        }
    }
    return picture;
}

TEST_F(CameraBackground, QuadrantsLandInTheCornersTheAngleAndCameraGive) {
    enum Colour { Red, Green, Blue, White };
    const std::array<std::array<std::uint8_t, 3>, 4> rgb{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    // Target corners top left, top right, bottom left, bottom right. The picture turns clockwise
    // with the angle; the front camera's picture is mirrored top to bottom first.
    struct Case {
        float angle;
        CameraPosition position;
        std::array<Colour, 4> corners;
    };
    const Case cases[] = {
        {0, CameraPosition::Back, {Red, Green, Blue, White}},
        {90, CameraPosition::Back, {Blue, Red, White, Green}},
        {180, CameraPosition::Back, {White, Blue, Green, Red}},
        {270, CameraPosition::Back, {Green, White, Red, Blue}},
        {0, CameraPosition::Front, {Blue, White, Red, Green}},
        {90, CameraPosition::Front, {Red, Blue, Green, White}},
        {180, CameraPosition::Front, {Green, Red, White, Blue}},
        {270, CameraPosition::Front, {White, Green, Blue, Red}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.angle << " front " << (c.position == CameraPosition::Front));
        ManagedBackground background({64, 48}, c.angle);
        background.frames.push(background.ring, 1, quadrants(64, 48), c.position);
        background.renderer.render(1, false);
        const RgbaImage image = picture();
        const int points[4][2] = {{4, 4}, {59, 4}, {4, 43}, {59, 43}};
        for (int corner = 0; corner < 4; ++corner) {
            const std::uint8_t* p = image.pixel(points[corner][0], points[corner][1]);
            EXPECT_EQ((std::array<std::uint8_t, 3>{p[0], p[1], p[2]}), rgb[c.corners[corner]]) << corner;
        }
        background.renderer.destroy();
    }
}

TEST_F(CameraBackground, SourceGeometryFollowsCameraAngleAndSizes) {
    gameplay::testkit::NoOpGl noOp;
    {
        ManagedBackground background({640, 480}, 90);
        background.frames.push(background.ring, 1, testPicture(64, 48));
        background.renderer.render(1, false);
        EXPECT_EQ(cornerUvs(background.renderer), (std::array<std::pair<float, float>, 4>{{{1, 0}, {0, 0}, {0, 1}, {1, 1}}}));
        background.camera.setCameraPosition(CameraPosition::Front);
        background.frames.push(background.ring, 1, testPicture(64, 48), CameraPosition::Front);
        background.renderer.render(1, false);
        EXPECT_EQ(cornerUvs(background.renderer), (std::array<std::pair<float, float>, 4>{{{1, 1}, {0, 1}, {0, 0}, {1, 0}}}));
    }
    {
        ManagedBackground background({1000, 500}, 0);
        background.frames.push(background.ring, 1, testPicture(640, 480));
        background.renderer.render(1, false);
        EXPECT_EQ(background.renderer.vertexData()[0], 1.0f);
        EXPECT_FLOAT_EQ(background.renderer.vertexData()[5], 1.5f);
    }
}

TEST_F(CameraBackground, GeometryIsLaidOutOnceThenAfterEachParameterChange) {
    gameplay::testkit::NoOpGl noOp;
    ManagedBackground background({64, 48});
    background.countGeometryUpdates();
    long id = 0;
    auto renderNewFrame = [&] {
        background.frames.push(background.ring, ++id, testPicture(8, 6));
        background.renderer.render(id, false);
    };
    renderNewFrame();
    renderNewFrame();
    EXPECT_EQ(background.geometryUpdates, 1);
    const std::function<void()> changes[] = {
        [&] { background.camera.setCameraPosition(CameraPosition::Front); },
        [&] { background.camera.setCameraFrameSize({8, 6}); },
        [&] { background.runtime.setSurfaceSize({100, 50}); },
        [&] { background.runtime.setCameraToSurfaceAngle(90); },
    };
    int expected = 1;
    for (const auto& change : changes) {
        change();
        renderNewFrame();
        renderNewFrame();
        EXPECT_EQ(background.geometryUpdates, ++expected);
    }
}

TEST_F(CameraBackground, ClearsToOpaqueBlackWhenToldOrWithoutAFrameOrSource) {
    int requests = 0;
    OpenGLESCameraFrameRenderer renderer;
    paintRed();
    renderer.render(1, false);
    EXPECT_TRUE(imagesMatch(picture(), black(), 0, "no_source"));

    renderer.setDataSource(std::make_unique<ScriptedDataSource>(
        [](long) { return std::shared_ptr<norvaso::common_code::RenderableCameraFrame>(); }, &requests));
    renderer.setDataSource(nullptr);  // ignored: the scripted source stays
    paintRed();
    renderer.render(1, true);
    EXPECT_TRUE(imagesMatch(picture(), black(), 0, "clear"));
    EXPECT_EQ(requests, 0);

    paintRed();
    renderer.render(1, false);
    EXPECT_TRUE(imagesMatch(picture(), black(), 0, "no_frame"));
    EXPECT_EQ(requests, 1);
}

TEST_F(CameraBackground, ReplacedSourcesAreDisconnected) {
    int disconnects = 0;
    OpenGLESCameraFrameRenderer renderer;
    renderer.setDataSource(std::make_unique<ScriptedDataSource>(
        [](long) { return nullptr; }, nullptr, &disconnects));
    renderer.setDataSource(std::make_unique<ScriptedDataSource>([](long) { return nullptr; }));
    EXPECT_EQ(disconnects, 1);
}

TEST_F(CameraBackground, ProgramIsBuiltPerFrameClassAndAfterDestroy) {
    const RgbPicture rgb = testPicture(64, 48);
    const YuvPlanes yuv = toYuv420(rgb);
    Bytes cbFirst(yuv.u.size() * 2), crFirst(cbFirst.size());
    for (std::size_t i = 0; i < yuv.u.size(); ++i) {
        cbFirst[2 * i] = crFirst[2 * i + 1] = yuv.u[i];
        cbFirst[2 * i + 1] = crFirst[2 * i] = yuv.v[i];
    }
    const auto format = OpenGLESManagedCameraFrameConverter::getYuvNv21CameraFrameFormat(OpenGLESRenderingAPI::OpenGLES3);
    auto managed = std::make_shared<OpenGLESYuvNv21RenderableCameraFrame>(Size<int>{64, 48}, format);
    managed->updateFrameData({CameraFramePlane(yuv.y.data(), 64 * 48, 1, 64),
                              CameraFramePlane(crFirst.data(), static_cast<unsigned>(crFirst.size()), 2, 64)});
    OpenGLESYuvNv21RenderableCameraFrame platform({64, 48}, format);
    platform.updateFrameData({CameraFramePlane(yuv.y.data(), 64 * 48, 1, 64),
                              CameraFramePlane(cbFirst.data(), static_cast<unsigned>(cbFirst.size()), 2, 64)});
    auto proxy = std::make_shared<OpenGLESYuvNv21RenderableCameraFrameProxy>(
        Size<int>{64, 48}, platform.lumaTexture(), platform.chromaTexture());
    auto empty = std::make_shared<OpenGLESYuvNv21RenderableCameraFrameProxy>(Size<int>{0, 0});

    std::shared_ptr<norvaso::common_code::RenderableCameraFrame> next;
    OpenGLESCameraFrameRenderer renderer;
    renderer.setDataSource(std::make_unique<ScriptedDataSource>([&](long) { return next; }));
    GlRecorder recorder;
    const RgbaImage expected = referenceOf(yuv);
    struct Step {
        std::shared_ptr<norvaso::common_code::RenderableCameraFrame> frame;
        bool destroyFirst;
        std::size_t links;  // programs linked so far
        const char* name;
    };
    const Step steps[] = {
        {empty, false, 0, "empty_proxy"},  {proxy, false, 1, "proxy"},
        {proxy, false, 1, "proxy_again"},  {managed, false, 2, "managed"},
        {proxy, false, 3, "proxy_back"},   {empty, false, 3, "empty_after_proxy"},
        {managed, false, 4, "managed_back"}, {managed, true, 5, "after_destroy"},
    };
    for (const Step& step : steps) {
        if (step.destroyFirst) renderer.destroy();
        next = step.frame;
        paintRed();
        renderer.render(1, false);
        EXPECT_EQ(recorder.count("glLinkProgram"), step.links) << step.name;
        const bool drawn = step.frame->getFrameSize().width > 0;
        // A 0 × 0 frame of a class the program is built for is drawn (as nothing); of another
        // class it clears.
        if (step.frame == empty && step.links == 0) {
            EXPECT_TRUE(imagesMatch(picture(), black(), 0, step.name));
        } else if (drawn) {
            EXPECT_TRUE(imagesMatch(picture(), expected, 2, step.name));
        }
    }
    EXPECT_EQ(recorder.count("glGenBuffers"), 4u) << "buffers made once, and again after destroy";
    renderer.destroy();
}

TEST_F(CameraBackground, CameraChangeDropsStoredFramesUntilANewOneArrives) {
    ManagedBackground background({64, 48});
    background.frames.push(background.ring, 1, quadrants(64, 48));
    background.renderer.render(1, false);
    EXPECT_FALSE(imagesMatch(picture(), black(), 0, "first_frame"));
    background.camera.setCameraPosition(CameraPosition::Front);
    paintRed();
    background.renderer.render(1, false);
    EXPECT_TRUE(imagesMatch(picture(), black(), 0, "after_camera_change"));
    background.frames.push(background.ring, 2, quadrants(64, 48), CameraPosition::Front);
    background.renderer.render(2, false);
    EXPECT_FALSE(imagesMatch(picture(), black(), 0, "new_frame"));
    background.renderer.destroy();
}

TEST_F(CameraBackground, StorageSourceWrapsOnlyOpenGLESFramesWithData) {
    struct PlainFrame : NVCameraFrame {
        bool hasData() const override { return true; }
        norvaso::quartzcore::CGSize frameSize() const override { return {64, 48}; }
    };
    struct Storage : NVCameraFrameStorage {
        std::shared_ptr<NVCameraFrame> frame;
        std::shared_ptr<NVCameraFrame> cameraFrameForId(long) override { return frame; }
    };
    auto storage = std::make_shared<Storage>();
    CameraParametersInternal camera;
    RuntimeParametersInternal runtime;
    runtime.setSurfaceSize({64, 48});
    runtime.setCameraToSurfaceAngle(0);
    OpenGLESCameraFrameRendererDataSource source(storage, camera, runtime);
    int updates = 0;
    source.setGeometryUpdateRequiredHandler([&](float, norvaso::sdk::Scale2D<float>, const Uvs&) { ++updates; });
    EXPECT_EQ(source.getRenderableCameraFrameForId(1), nullptr);
    storage->frame = std::make_shared<PlainFrame>();
    EXPECT_EQ(source.getRenderableCameraFrameForId(1), nullptr);
    EXPECT_EQ(updates, 0);
    class Textures : public NVCameraFrameOpenGLES {
    public:
        bool hasData() const override { return true; }
        norvaso::quartzcore::CGSize frameSize() const override { return {64, 48}; }
        GLuint lumaTexture() const override { return 5; }
        GLuint chromaTexture() const override { return 6; }
    };
    storage->frame = std::make_shared<Textures>();
    auto frame = source.getRenderableCameraFrameForId(1);
    ASSERT_NE(dynamic_cast<OpenGLESYuvNv21RenderableCameraFrameProxy*>(frame.get()), nullptr);
    EXPECT_EQ(updates, 1);
    source.disconnect();
    camera.setCameraPosition(CameraPosition::Front);
    source.getRenderableCameraFrameForId(1);
    EXPECT_EQ(updates, 1) << "a disconnected source no longer hears parameter changes";
}

}  // namespace
