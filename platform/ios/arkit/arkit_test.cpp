#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ios/arkit/arkit_instant_tracking_module.h"
#include "platform/ios/arkit/arkit_plugin.h"
#include "platform/ios/arkit/arkit_tracker.h"
#include "platform/ios/arkit/dynamic_pool.h"
#include "platform/shims/uikit/uikit.h"
#include "platform/shims/worldtracking/world_tracking.h"
#include "sdk/plugins/instant_tracking_testing.h"

namespace norvaso {
namespace {

namespace wt = worldtracking;
using Matrix4x4 = Eigen::Matrix<float, 4, 4>;

Matrix4x4 rotationAbout(float degrees, const Eigen::Vector3f& axis) {
    Matrix4x4 m = Matrix4x4::Identity();
    m.topLeftCorner<3, 3>() = Eigen::AngleAxisf(degrees * static_cast<float>(M_PI) / 180.0f, axis).toRotationMatrix();
    return m;
}

Matrix4x4 eigenOf(const float* columnMajor) { return Eigen::Map<const Matrix4x4>(columnMajor); }

std::string matrixFields(const Matrix4x4& m) {
    std::ostringstream out;
    out.precision(9);
    for (int i = 0; i < 16; ++i) out << ',' << m.data()[i];
    return out.str();
}

// A camera `height` above the floor plane (y = 0, +y up), turned by `yaw` and looking down at 60
// degrees.
Matrix4x4 cameraTiltedDown(float height, float yawDegrees = 0) {
    Matrix4x4 pose = rotationAbout(yawDegrees, Eigen::Vector3f::UnitY()) * rotationAbout(-60, Eigen::Vector3f::UnitX());
    pose(1, 3) = height;
    return pose;
}

// Looking straight down, written exactly: image x is world x, image y downwards is world z.
Matrix4x4 cameraLookingDown(float height) {
    Matrix4x4 pose = Matrix4x4::Identity();
    pose(1, 1) = 0, pose(1, 2) = 1, pose(2, 1) = -1, pose(2, 2) = 0;
    pose(1, 3) = height;
    return pose;
}

// A script of `frames` frames over a 4 x 4 floor, written as a test would write a session.
std::string floorScript(int frames, int trackingState = 2, bool withPlane = true, const std::string& extra = "") {
    std::string text = "size,64,48\nintrinsics,50,50,32,24\n";
    for (int i = 0; i < frames; ++i)
        text += "frame," + std::to_string(0.1 * i) + "," + std::to_string(trackingState) +
                matrixFields(cameraTiltedDown(1.5f, 10.0f * static_cast<float>(i))) + "\n";
    if (withPlane) text += "plane,0" + matrixFields(Matrix4x4::Identity()) + ",4,4\n";
    return text + extra;
}

class WorldTrackingTest : public ::testing::Test {
  protected:
    void TearDown() override { wt::setCurrentScript(nullptr); }
    static void useScript(const std::string& text) {
        auto parsed = wt::SessionScript::parse(text);
        ASSERT_TRUE(parsed.isSuccess()) << parsed.status.error;
        wt::setCurrentScript(std::make_shared<wt::SessionScript>(parsed.value));
    }
};

// --- The plug-in and its camera frames ---------------------------------------------------------

struct CapturedFrame {
    long id;
    long long timestamp;
    std::vector<std::uint8_t> bytes;
    int rowStride;
    sdk::Matrix4 pose;
    sdk::ColorCameraFrameMetadata metadata;
};

class PluginTest : public WorldTrackingTest {
  protected:
    void start(bool instant = false) {
        plugin = std::make_unique<ios::ARKitPlugin>(instant);
        sdk::CameraFrameInputPluginModule* input = plugin->getCameraFrameInputPluginModule();
        ASSERT_NE(input, nullptr);
        input->registerNotifyNewUnmanagedCameraFrameHandler([this](const sdk::CameraFrame& frame) {
            const sdk::CameraFramePlane& plane = frame.getColorData().at(0);
            const auto* data = static_cast<const std::uint8_t*>(plane.getData());
            frames.push_back({frame.getId(), frame.getColorTimestamp(),
                              std::vector<std::uint8_t>(data, data + plane.getDataSize()), plane.getRowStride(),
                              frame.getPose(), frame.getColorMetadata()});
        });
        input->registerOnPluginCameraErrorHandler([this](const sdk::Error& error) { errors.push_back(error.getCode()); });
        input->onCameraReleased();  // the runtime let go of the device camera: the session runs
    }
    wt::ARSession& session() { return *plugin->getTracker()->arSession(); }

    std::unique_ptr<ios::ARKitPlugin> plugin;
    std::vector<CapturedFrame> frames;
    std::vector<int> errors;
};

TEST_F(PluginTest, CounterCountsUpdatesWithoutAFrame) {
    useScript(floorScript(2));
    start();
    EXPECT_TRUE(session().isRunning());
    plugin->prepareUpdate();
    plugin->prepareUpdate();
    EXPECT_TRUE(frames.empty());
    ASSERT_TRUE(session().step());
    plugin->prepareUpdate();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, 3);
    EXPECT_EQ(frames[0].timestamp, 0);
    ASSERT_TRUE(session().step());
    plugin->prepareUpdate();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].id, 4);
    EXPECT_EQ(frames[1].timestamp, 100'000'000);
    const sdk::ColorCameraFrameMetadata& metadata = frames[1].metadata;
    EXPECT_EQ(metadata.getPixelSize().width, 64);
    EXPECT_EQ(metadata.getPixelSize().height, 48);
    EXPECT_EQ(metadata.getCameraPosition(), sdk::CameraPosition::Back);
    EXPECT_EQ(metadata.getIntrinsicsCalibration().getDistortionMode(), sdk::DistortionMode::None);
    EXPECT_EQ(metadata.getIntrinsicsCalibration().getPrincipalPoint().x, 32);
    EXPECT_EQ(metadata.getIntrinsicsCalibration().getFocalLength().y, 50);
    plugin->destroy();
    EXPECT_FALSE(session().isRunning());
}

TEST_F(PluginTest, RowsArePackedWithoutTheirPadding) {
    for (const bool padded : {true, false}) {
        SCOPED_TRACE(padded ? "padded rows" : "rows as wide as the image");
        frames.clear();
        useScript(std::string(padded ? "" : "unpadded\n") + floorScript(1));
        start();
        ASSERT_TRUE(session().step());
        pixelbuffer::PixelBuffer& image = *session().currentFrame()->capturedImage;
        EXPECT_EQ(image.bytesPerRowOfPlane(0) == 64, !padded);
        // Every pixel byte tells its place; padding bytes are 0xEE.
        std::vector<std::uint8_t> expected;
        for (std::size_t plane = 0; plane < 2; ++plane) {
            const std::size_t width = image.widthOfPlane(plane) * (plane == 0 ? 1 : 2);
            for (std::size_t row = 0; row < image.heightOfPlane(plane); ++row) {
                std::uint8_t* line = image.baseAddressOfPlane(plane) + row * image.bytesPerRowOfPlane(plane);
                std::memset(line, 0xEE, image.bytesPerRowOfPlane(plane));
                for (std::size_t x = 0; x < width; ++x) {
                    line[x] = static_cast<std::uint8_t>((row * 7 + x + plane * 100) % 200);
                    expected.push_back(line[x]);
                }
            }
        }
        plugin->prepareUpdate();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].rowStride, 64);
        EXPECT_EQ(frames[0].bytes, expected);
        EXPECT_EQ(image.lockCount(), 0);
    }
}

// An odd width puts the chroma rows past a buffer of width x height x 3 / 2 bytes: such a
// frame is dropped, never copied.
TEST_F(PluginTest, FrameThatDoesNotFitTheBufferIsDropped) {
    useScript("size,63,48\n" + floorScript(1).substr(std::string("size,64,48\n").size()));
    start();
    ASSERT_TRUE(session().step());
    plugin->prepareUpdate();
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(session().currentFrame()->capturedImage->lockCount(), 0);
}

TEST_F(PluginTest, PoseIsTheCameraTransformInTheSdkConvention) {
    const Matrix4x4 camera = cameraTiltedDown(1.2f, 33.0f) * rotationAbout(17, Eigen::Vector3f(1, 1, 0).normalized());
    wt::Matrix4f transform;
    std::memcpy(transform.data(), camera.data(), sizeof(float) * 16);
    const sdk::Matrix4 pose = ios::ARKitCameraFrameInputPluginModule::poseFromCameraTransform(transform);
    const Matrix4x4 expected = rotationAbout(90, Eigen::Vector3f::UnitZ()) * rotationAbout(90, Eigen::Vector3f::UnitX()) *
                               camera * rotationAbout(180, Eigen::Vector3f::UnitX());
    EXPECT_TRUE(eigenOf(pose.get()).isApprox(expected, 1e-5f)) << eigenOf(pose.get()) << "\n\n" << expected;
}

TEST_F(PluginTest, SessionFailuresRunTheSessionAgainUnlessUnauthorised) {
    useScript(floorScript(3, 2, true, "fail,0,102,The sensor failed.\nfail,1,103,Camera access was denied.\n"));
    start();
    EXPECT_EQ(session().runCount(), 1);
    ASSERT_TRUE(session().step());
    EXPECT_EQ(errors, std::vector<int>{102});
    EXPECT_EQ(session().runCount(), 2);
    EXPECT_TRUE(session().isRunning());
    ASSERT_TRUE(session().step());
    EXPECT_EQ(errors, (std::vector<int>{102, 103}));
    EXPECT_EQ(session().runCount(), 2);
    EXPECT_FALSE(session().isRunning());
}

TEST(ARKitTracker, ScreenCoordinatesAndMatrixCopies) {
    const struct {
        float angle, x, y;
    } cases[] = {{0, 0.2f, 0.3f}, {90, 0.3f, 0.8f}, {180, 0.8f, 0.7f}, {270, 0.7f, 0.2f}};
    for (const auto& c : cases) {
        const auto [x, y] = NVARKitTracker::adjustScreenCoordinate(0.2f, 0.3f, c.angle);
        EXPECT_FLOAT_EQ(x, c.x) << c.angle;
        EXPECT_FLOAT_EQ(y, c.y) << c.angle;
    }
    const wt::Matrix4f source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    float target[16] = {};
    EXPECT_FALSE(NVARKitTracker::matrixToFloatPointer(&source, nullptr));
    EXPECT_FALSE(NVARKitTracker::matrixToFloatPointer(nullptr, target));
    EXPECT_EQ(target[0], 0.0f);
    EXPECT_TRUE(NVARKitTracker::matrixToFloatPointer(&source, target));
    EXPECT_EQ(target[15], 16.0f);
}

TEST(DynamicPool, FiveChunksThenNoneThenRecycled) {
    int created = 0, cameBack = 0;
    auto pool = std::make_unique<common_code::DynamicPoolContainer<std::uint8_t>>(
        96, 5, [&](std::uint8_t*) { ++created; }, [&](std::uint8_t*) { ++cameBack; });
    std::vector<std::shared_ptr<std::uint8_t>> held;
    for (int i = 0; i < 5; ++i) held.push_back(pool->allocateOrRecycleChunk());
    for (const auto& chunk : held) EXPECT_NE(chunk, nullptr);
    EXPECT_EQ(pool->allocateOrRecycleChunk(), nullptr);
    std::uint8_t* released = held[2].get();
    held[2].reset();
    const auto again = pool->allocateOrRecycleChunk();
    EXPECT_EQ(again.get(), released);
    EXPECT_EQ(created, 5);
    EXPECT_EQ(pool->createdChunks(), 5u);
    // Chunks that come back after the pool is gone are freed (the sanitizer sees no leak).
    pool.reset();
    held.clear();
    EXPECT_EQ(cameBack, 4);
}

// --- The instant-tracking module ---------------------------------------------------------------

class InstantModuleTest : public PluginTest {
  protected:
    void SetUp() override { PluginTest::SetUp(); }
    ios::ARKitInstantTrackingPluginModule& module() {
        return *static_cast<ios::ARKitInstantTrackingPluginModule*>(plugin->getInstantTrackingPluginModule());
    }
    void startInstant(const std::string& script) {
        useScript(script);
        start(false);
        // Built as initialize builds it, without a runtime.
        plugin->setInstantTrackingPluginModule(
            std::make_unique<ios::ARKitInstantTrackingPluginModule>(plugin->getTracker(), 0.0f));
    }
    sdk::CallStatus change(sdk::InstantTrackingState state, std::vector<std::string>& completions) {
        return module().changeInstantTrackingState(tracker, state, [&](sdk::CallStatus status, sdk::InstantTrackingState to) {
            completions.push_back((status.success ? "ok " : "failed ") + std::to_string(static_cast<int>(to)));
        });
    }
    static std::string chain(const sdk::Error& error) {
        std::string text = std::to_string(error.getCode());
        for (const sdk::Error* under = error.getUnderlyingError(); under; under = under->getUnderlyingError())
            text += " over " + std::to_string(under->getCode());
        return text;
    }

    plugin_testing::Events events;
    universal_sdk::InstantTrackerInternal tracker{
        "com.norvaso.vintra", instant_tracking_testing::instantConfiguration(),
        std::make_shared<instant_tracking_testing::RecordingInstantObserver>(events)};
};

TEST_F(InstantModuleTest, TrackingNeedsAFrameAndAPlaneAtTheCentre) {
    startInstant(floorScript(2, 2, false));
    std::vector<std::string> completions;
    sdk::CallStatus status = change(sdk::InstantTrackingState::Tracking, completions);
    EXPECT_EQ(chain(status.error), "1006 over 1001");
    EXPECT_EQ(status.error.getDomain(), "com.norvaso.instant_tracking.ios");
    EXPECT_EQ(completions, std::vector<std::string>{"failed 1"});
    EXPECT_EQ(chain(module().canStartTracking().error), "1007 over 1001");

    ASSERT_TRUE(session().step());
    plugin->prepareUpdate();
    status = change(sdk::InstantTrackingState::Tracking, completions);
    EXPECT_EQ(chain(status.error), "1006 over 1002");
    EXPECT_EQ(status.error.getUnderlyingError()->getMessage(), "Could not find a plane.");
    EXPECT_EQ(chain(module().canStartTracking().error), "1007 over 1002");
    EXPECT_EQ(module().getCurrentState(), sdk::InstantTrackingState::Initializing);

    EXPECT_TRUE(change(sdk::InstantTrackingState::Initializing, completions).success);
    EXPECT_EQ(completions.back(), "ok 0");
    int failures = 0;
    module().saveCurrentScene(tracker, "/tmp/x",
                              [](const std::string&) { ADD_FAILURE() << "saved"; },
                              [&](sdk::Error& error) { failures += error.getCode() == 1008; });
    EXPECT_EQ(failures, 1);
}

TEST_F(InstantModuleTest, AnchorOnTheFloorGivesModelAndView) {
    // Feature points of the second frame: one on the floor, one above it.
    startInstant(floorScript(2, 2, true) + "points,1,0.3,0,0.2,0.3,0.5,0.2\nframe,0.3,0" +
                 matrixFields(cameraTiltedDown(1.5f)) + "\n");
    EXPECT_TRUE(module().getPointCloud().empty());
    ASSERT_TRUE(session().step());
    plugin->prepareUpdate();
    EXPECT_TRUE(module().canStartTracking().success);
    std::vector<std::string> completions;
    ASSERT_TRUE(change(sdk::InstantTrackingState::Tracking, completions).success);
    EXPECT_EQ(completions, std::vector<std::string>{"ok 1"});
    ASSERT_EQ(session().anchors().size(), 1u);

    ASSERT_TRUE(session().step());
    plugin->prepareUpdate();
    const universal_sdk::InstantState record = module().getTrackingState();
    ASSERT_EQ(record.targets.size(), 1u);
    EXPECT_EQ(record.frameId, 2);
    EXPECT_TRUE(record.targets[0].tracking);
    EXPECT_TRUE(record.planes.empty());
    // The anchor sits where the first frame's centre ray met the floor, 1.5 / tan(60) ahead,
    // turned by the camera's yaw at that frame (0) less the plane's (0).
    const wt::ARFrame& frame = *session().currentFrame();
    const Matrix4x4 camera = eigenOf(frame.camera.transform.data());
    EXPECT_TRUE(eigenOf(record.targets[0].viewMatrix.get()).isApprox(camera.inverse(), 1e-5f));
    Matrix4x4 anchor = Matrix4x4::Identity();
    anchor(2, 3) = -1.5f / std::tan(static_cast<float>(M_PI) / 3);
    EXPECT_TRUE(eigenOf(record.targets[0].modelMatrix.get()).isApprox(anchor, 1e-5f))
        << eigenOf(record.targets[0].modelMatrix.get());

    // The cloud in anchor coordinates; a screen point that misses the plane's extent meets the
    // feature point.
    const auto cloud = module().getPointCloud();
    ASSERT_EQ(cloud.size(), 2u);
    EXPECT_NEAR(cloud[0].x, 0.3f, 1e-5f);
    EXPECT_NEAR(cloud[0].z, 0.2f - anchor(2, 3), 1e-5f);
    EXPECT_NEAR(cloud[1].y, 0.5f, 1e-5f);

    // A frame without tracking keeps the last record.
    ASSERT_TRUE(session().step());
    plugin->prepareUpdate();
    EXPECT_EQ(module().getTrackingState().frameId, 2);
}

TEST_F(InstantModuleTest, ScreenPointsMeetPlanesThenFeaturePoints) {
    // The plane covers only the centre; one feature point lies towards the image's top left.
    const Matrix4x4 camera = cameraLookingDown(1.0f);
    const std::string points = "points,0,-0.2,0,-0.15\n";
    startInstant("size,64,48\nintrinsics,50,50,32,24\nframe,0,2" + matrixFields(camera) + "\n" + points +
                 "plane,0" + matrixFields(Matrix4x4::Identity()) + ",0.2,0.2\n");
    ASSERT_TRUE(session().step());
    plugin->prepareUpdate();
    std::vector<std::string> completions;
    ASSERT_TRUE(change(sdk::InstantTrackingState::Tracking, completions).success);

    const uikit::UIScreen& screen = uikit::UIScreen::mainScreen();
    const float width = static_cast<float>(screen.scale() * screen.bounds().size.width);
    const float height = static_cast<float>(screen.scale() * screen.bounds().size.height);
    sdk::Point3D<float> found{};
    // The image centre: the plane, at the anchor.
    ASSERT_TRUE(module().convertScreenCoordinateToPointCloudCoordinate({width / 2, height / 2}, 0, found));
    EXPECT_NEAR(found.x, 0, 1e-5f);
    EXPECT_NEAR(found.z, 0, 1e-5f);
    // Where the feature point shows (angle 0: screen and image axes agree): the point
    // (-0.2, 0, -0.15) one unit below is at u = 32 + 50 * -0.2, v = 24 + 50 * -0.15 in the
    // 64 x 48 image.
    const float u = (32 - 10.0f) / 64, v = (24 - 7.5f) / 48;
    ASSERT_TRUE(module().convertScreenCoordinateToPointCloudCoordinate({u * width, v * height}, 0, found));
    EXPECT_NEAR(found.x, -0.2f, 1e-4f);
    EXPECT_NEAR(found.z, -0.15f, 1e-4f);
    // Nowhere: NO and (0, 0, 0) through the handler.
    bool hit = true;
    sdk::Point3D<float> point{1, 1, 1};
    module().convertScreenCoordinate({width * 0.95f, height * 0.95f}, [&](bool h, sdk::Point3D<float> p) {
        hit = h;
        point = p;
    });
    EXPECT_FALSE(hit);
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.z, 0);
}

TEST_F(InstantModuleTest, InitializationPoseComesFromTheSensors) {
    startInstant(floorScript(1));
    const universal_sdk::InstantState before = module().getInitializationState();
    EXPECT_EQ(before.frameId, -1);
    ASSERT_EQ(before.targets.size(), 1u);
    EXPECT_FALSE(before.targets[0].tracking);
    EXPECT_TRUE(eigenOf(before.targets[0].modelMatrix.get()).isApprox(rotationAbout(90, Eigen::Vector3f::UnitX()), 1e-6f));
    EXPECT_TRUE(eigenOf(before.targets[0].viewMatrix.get()).isApprox(rotationAbout(180, Eigen::Vector3f::UnitX()), 1e-6f));
    EXPECT_EQ(before.timestamp.timescale, 1'000'000'000);

    // After a rotation event the plane the sensors give replaces the identity.
    const Matrix4x4 tilted = rotationAbout(30, Eigen::Vector3f::UnitX());
    module().deviceRotationEventAvailable(sdk::DeviceRotationEvent(sdk::DeviceMotionData::copyOf(tilted.data())));
    const universal_sdk::InstantState after = module().getInitializationState();
    EXPECT_FALSE(eigenOf(after.targets[0].viewMatrix.get()).isApprox(rotationAbout(180, Eigen::Vector3f::UnitX()), 1e-3f));
}

TEST_F(InstantModuleTest, HeightComesFromTheTrackerItServes) {
    startInstant(floorScript(1));
    EXPECT_EQ(module().getDeviceHeightAboveGround(), tracker.getParameters().getDeviceHeightAboveGround());
    module().addTracker(tracker);
    tracker.setDeviceHeightAboveGround(2.5f);
    EXPECT_EQ(module().getDeviceHeightAboveGround(), 2.5f);
    EXPECT_TRUE(module().canAddActiveTracker());
    module().setActiveTracker(tracker);
    EXPECT_FALSE(module().canAddActiveTracker());
    module().resetActiveTracker(tracker);
    EXPECT_TRUE(module().canAddActiveTracker());
    // The tracker asks through the handlers: no frame yet.
    EXPECT_FALSE(tracker.canStartTracking());
    // A tracker that outlives the module finds its handlers still safe to call.
    plugin->setInstantTrackingPluginModule(nullptr);
    EXPECT_FALSE(tracker.canStartTracking());
    tracker.setDeviceHeightAboveGround(3.0f);
}

// --- The scripted session ----------------------------------------------------------------------

TEST(SessionScript, BadLinesAreNamed) {
    const std::string frame = "frame,0,2" + matrixFields(Matrix4x4::Identity());
    const struct {
        std::string text;
        std::string says;
    } cases[] = {
        {"frame,0,2,1,2\n", "line 1"},
        {frame + "\nframe,-1,2" + matrixFields(Matrix4x4::Identity()) + "\n", "line 2: the time runs backwards"},
        {"\n# c\nframe,nan,2" + matrixFields(Matrix4x4::Identity()) + "\n", "line 3"},
        {"frame,0,2,inf,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1\n", "not finite"},
        {"frame,0,5" + matrixFields(Matrix4x4::Identity()) + "\n", "tracking state"},
        {"plane,0" + matrixFields(Matrix4x4::Identity()) + ",-1,2\n", "extents"},
        {"points,0,1,2,3\n", "points name a frame"},
        {frame + "\npoints,0,1,2\n", "triples"},
        {"size,0,10\n", "size"},
        {"intrinsics,0,50,1,1\n", "focal"},
        {"fail,x,103,m\n", "frame is not an index"},
        {"teleport,1\n", "unknown directive"},
        {std::string("frame\0,1", 8), "NUL"},
    };
    for (const auto& c : cases) {
        const auto parsed = wt::SessionScript::parse(c.text);
        ASSERT_FALSE(parsed.isSuccess()) << c.text;
        EXPECT_NE(parsed.status.error.getMessage().find(c.says), std::string::npos) << parsed.status.error.getMessage();
    }
    const auto good = wt::SessionScript::parse(frame + "\npoints,0,1,2,3\ninterrupt,0\nresume,1\nfail,2,101,x\n");
    ASSERT_TRUE(good.isSuccess()) << good.status.error;
    EXPECT_EQ(good.value.frames[0].points.size(), 1u);
    EXPECT_EQ(good.value.events.size(), 3u);
}

}  // namespace
}  // namespace norvaso
