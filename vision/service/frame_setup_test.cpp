// How the engine sizes its processing from the camera frames: scale factors, the tracking
// mask with its exponent, the HD tracking decision and its freeze while something is tracked.
#include <gtest/gtest.h>

#include <vector>

#include "vision/config/configuration_class.h"
#include "vision/config/cv_config.h"
#include "vision/recognition/service/recognizer_testing.h"
#include "vision/service/service_testing.h"

namespace ostrel {
namespace {

using testing::FalvinIr3dServiceAccess;

// A grey frame of that size with a real luma plane.
norvaso::sdk::ManagedCameraFrame frameOfSize(int width, int height, long id = 1) {
    const std::vector<unsigned char> luma(static_cast<std::size_t>(width) * height, 128);
    return testing::requestedFrame(norvaso::sdk::ColorSpace::YUV_420_NV21, width, height,
                                   {norvaso::sdk::CameraFramePlane(luma.data(), static_cast<unsigned>(luma.size()), 1,
                                                                   width)},
                                   60.0f, id);
}

// The dataset manager's status as a test sets it.
class StatusDatasets : public testing::TestDatasets {
public:
    ActiveDatasetsStatus getActiveDatasetsStatus() override { return status; }
    ActiveDatasetsStatus status;
};

TEST(FrameSetupTest, ScaleFactorsCompareStrictly) {
    struct Case {
        int width, height;
        bool lowPower;
        int factor;
    };
    const Case cases[] = {
        {1920, 1080, false, 3}, {1921, 1081, false, 4}, {1280, 960, false, 2}, {641, 481, false, 2},
        {640, 480, false, 1},   {3840, 720, false, 2},  {1921, 1080, false, 3}, {0, 0, false, 1},
        {1280, 720, true, 4},   {1279, 1080, true, 2},  {1920, 719, true, 2},   {0, 0, true, 2},
    };
    FalvinIr3dService service(true);
    for (const Case& c : cases) {
        service.setLowPowerMode(c.lowPower);
        EXPECT_EQ(service.calcFrameScaleFactor(c.width, c.height), c.factor)
            << c.width << "x" << c.height << (c.lowPower ? " low power" : "");
    }
}

TEST(FrameSetupTest, MaskExponentSizesTheMaskAndOverridesTheConfiguration) {
    struct Case {
        int width, height;
        bool hd;
        int scaledWidth, scaledHeight;
        unsigned exponent;
    };
    // HD tracking keeps the frame's size, so the scaled width is the frame's width.
    const Case cases[] = {
        {640, 480, false, 640, 480, 0},  {1280, 720, true, 1280, 720, 1}, {1281, 721, true, 1281, 721, 2},
        {1920, 1080, false, 640, 360, 0}, {2560, 1440, true, 2560, 1440, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        FalvinIr3dService service(true);
        service.setHDTracking(c.hd);
        ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.setOverride(7);
        norvaso::sdk::ManagedCameraFrame frame = frameOfSize(c.width, c.height);
        service.newCameraFrameAvailable(frame);
        service.processSync();

        EXPECT_EQ(FalvinIr3dServiceAccess::cameraModel(service).cameraWidth, c.scaledWidth);
        EXPECT_EQ(FalvinIr3dServiceAccess::cameraModel(service).cameraHeight, c.scaledHeight);
        EXPECT_EQ(CVConfig().MASKING_SCALE_EXP, c.exponent);
        EXPECT_TRUE(ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.isOverridden());
        const Image<unsigned char>& mask = FalvinIr3dServiceAccess::mask(service);
        EXPECT_EQ(mask.width, c.scaledWidth >> c.exponent);
        EXPECT_EQ(mask.height, c.scaledHeight >> c.exponent);
        EXPECT_EQ(mask.channels, 1);
        const norvaso::sdk::Rectangle<int> empty{c.scaledWidth, c.scaledHeight, -c.scaledWidth, -c.scaledHeight};
        const norvaso::sdk::Rectangle<int>& rectangle = FalvinIr3dServiceAccess::maskRectangle(service);
        EXPECT_EQ(rectangle.x, empty.x);
        EXPECT_EQ(rectangle.width, empty.width);
        EXPECT_EQ(rectangle.height, empty.height);
    }
    ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.clearOverride();
}

TEST(FrameSetupTest, HdTrackingIsDecidedWhileNothingIsTrackedAndThenFrozen) {
    struct Case {
        const char* what;
        bool requested;
        ActiveDatasetsStatus status;
        int frameWidth, frameHeight;
        int scaledWidth;
    };
    const Case cases[] = {
        {"requested", true, {}, 1920, 1080, 1920},
        {"not requested", false, {}, 1920, 1080, 640},
        {"an extended target", true, {true, false, false}, 1920, 1080, 640},
        {"a colour-invariant target", true, {false, true, false}, 1920, 1080, 640},
        {"a hybrid target", true, {false, false, true}, 1920, 1080, 640},
        {"a frame of 640", true, {}, 640, 480, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FalvinIr3dService service(true);
        auto datasets = std::make_shared<StatusDatasets>();
        datasets->status = c.status;
        FalvinIr3dServiceAccess::setDatasetManager(service, datasets);
        service.setHDTracking(c.requested);
        norvaso::sdk::ManagedCameraFrame frame = frameOfSize(c.frameWidth, c.frameHeight);
        service.newCameraFrameAvailable(frame);
        service.processSync();
        EXPECT_EQ(FalvinIr3dServiceAccess::cameraModel(service).cameraWidth, c.scaledWidth);
    }

    // Once a tracker exists, neither the request nor the datasets change the decision.
    FalvinIr3dService service(true);
    auto datasets = std::make_shared<StatusDatasets>();
    FalvinIr3dServiceAccess::setDatasetManager(service, datasets);
    service.setHDTracking(true);
    norvaso::sdk::ManagedCameraFrame frame = frameOfSize(1920, 1080);
    service.newCameraFrameAvailable(frame);
    service.processSync();
    ASSERT_TRUE(FalvinIr3dServiceAccess::hdTrackingActive(service));
    service.trackingTables().trackers[1].push_back(std::make_shared<testing::ReportingTracker>("poster_0"));
    service.setHDTracking(false);
    datasets->status.anyExtended = true;
    service.processSync();
    EXPECT_TRUE(FalvinIr3dServiceAccess::hdTrackingActive(service));
    EXPECT_EQ(FalvinIr3dServiceAccess::cameraModel(service).cameraWidth, 1920);
    // An inactive tracker still counts.
    static_cast<testing::ReportingTracker&>(*service.trackingTables().trackers[1][0]).active = false;
    service.processSync();
    EXPECT_EQ(FalvinIr3dServiceAccess::cameraModel(service).cameraWidth, 1920);

    service.trackingTables().trackers.clear();
    service.processSync();
    EXPECT_FALSE(FalvinIr3dServiceAccess::hdTrackingActive(service));
    EXPECT_EQ(FalvinIr3dServiceAccess::cameraModel(service).cameraWidth, 640);
}

TEST(FrameSetupTest, HostileFrameSizesNeverReachTheCamera) {
    FalvinIr3dService service(true);
    testing::StateRecorder states;
    service.registerCallback(&states);
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{0, 480}, {640, 0}, {-640, 480}, {640, -480}}) {
        const norvaso::sdk::CameraFrame empty(3, 3, {60.0f, {width, height}, norvaso::sdk::CameraPosition::Back,
                                                     norvaso::sdk::ColorSpace::YUV_420_NV21, 1},
                                              {});
        norvaso::sdk::ManagedCameraFrame frame(empty);
        service.newCameraFrameAvailable(frame);
        service.processSync();
    }
    EXPECT_FALSE(FalvinIr3dServiceAccess::cameraReady(service));
    EXPECT_EQ(states.count(), 0u) << "no state before a real frame";
}

}  // namespace
}  // namespace ostrel
