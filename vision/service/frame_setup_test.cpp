// How the engine sizes its processing from the camera frames: scale factors, the tracking
// mask with its exponent, the HD tracking decision and its freeze while something is tracked.
#include <gtest/gtest.h>

#include <vector>

#include "vision/config/configuration_class.h"
#include "vision/config/cv_config.h"
#include "vision/service/service_testing.h"

namespace ostrel {
namespace {

using testing::FalvinIr3dServiceAccess;

// A grey frame of that size with a real luma plane.
// The dataset manager's status as a test sets it.
class StatusDatasets : public testing::TestDatasets {
public:
    ActiveDatasetsStatus getActiveDatasetsStatus() override { return status; }
    ActiveDatasetsStatus status;
};

// One row per frame: the mode and the datasets, then what the set-up makes of the frame.
TEST(FrameSetupTest, ScaleMaskAndHdDecisionPerFrame) {
    struct Row {
        const char* what;
        int width, height;
        bool lowPower, hdRequested;
        ActiveDatasetsStatus status;
        int factor;  // calcFrameScaleFactor(width, height) after the step
        unsigned exponent;
    };
    const ActiveDatasetsStatus none{}, extended{true, false, false}, colourInvariant{false, true, false},
        hybrid{false, false, true};
    const Row rows[] = {
        // Scale factors, every comparison strict.
        {"1920x1080", 1920, 1080, false, false, none, 3, 0},
        {"1921x1081", 1921, 1081, false, false, none, 4, 0},
        {"1921x1080", 1921, 1080, false, false, none, 3, 0},
        {"1280x960", 1280, 960, false, false, none, 2, 0},
        {"641x481", 641, 481, false, false, none, 2, 0},
        {"640x480", 640, 480, false, false, none, 1, 0},
        {"3840x720", 3840, 720, false, false, none, 2, 2},
        {"low power 1280x720", 1280, 720, true, false, none, 4, 0},
        {"low power 1279x1080", 1279, 1080, true, false, none, 2, 0},
        {"low power 1920x719", 1920, 719, true, false, none, 2, 1},
        // Mask exponent at scaled widths 640, 1280 and 1281 (HD tracking keeps the frame's size).
        {"HD 1280x720", 1280, 720, false, true, none, 1, 1},
        {"HD 1281x721", 1281, 721, false, true, none, 1, 2},
        {"HD 2560x1440", 2560, 1440, false, true, none, 1, 2},
        // HD decision without a tracker.
        {"HD 1920x1080", 1920, 1080, false, true, none, 1, 2},
        {"HD with an extended target", 1920, 1080, false, true, extended, 3, 0},
        {"HD with a colour-invariant target", 1920, 1080, false, true, colourInvariant, 3, 0},
        {"HD with a hybrid target", 1920, 1080, false, true, hybrid, 3, 0},
        {"HD at 640", 640, 480, false, true, none, 1, 0},
        {"HD and low power", 1920, 1080, true, true, none, 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FalvinIr3dService service(true);
        auto datasets = std::make_shared<StatusDatasets>();
        datasets->status = row.status;
        FalvinIr3dServiceAccess::setDatasetManager(service, datasets);
        service.setLowPowerMode(row.lowPower);
        service.setHDTracking(row.hdRequested);
        ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.setOverride(7);
        norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(row.width, row.height);
        service.newCameraFrameAvailable(frame);
        service.processSync();

        EXPECT_EQ(service.calcFrameScaleFactor(row.width, row.height), row.factor);
        const int scaledWidth = row.width / row.factor, scaledHeight = row.height / row.factor;
        EXPECT_EQ(FalvinIr3dServiceAccess::cameraModel(service).cameraWidth, scaledWidth);
        EXPECT_EQ(FalvinIr3dServiceAccess::cameraModel(service).cameraHeight, scaledHeight);
        EXPECT_EQ(CVConfig().MASKING_SCALE_EXP, row.exponent);
        EXPECT_TRUE(ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.isOverridden());
        const Image<unsigned char>& mask = FalvinIr3dServiceAccess::mask(service);
        EXPECT_EQ(mask.width, scaledWidth >> row.exponent);
        EXPECT_EQ(mask.height, scaledHeight >> row.exponent);
        EXPECT_EQ(mask.channels, 1);
        const norvaso::sdk::Rectangle<int>& rectangle = FalvinIr3dServiceAccess::maskRectangle(service);
        EXPECT_EQ(rectangle.x, scaledWidth);
        EXPECT_EQ(rectangle.y, scaledHeight);
        EXPECT_EQ(rectangle.width, -scaledWidth);
        EXPECT_EQ(rectangle.height, -scaledHeight);
    }
    ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.clearOverride();
}

TEST(FrameSetupTest, TheHdDecisionIsFrozenWhileATrackerExists) {
    // Once a tracker exists, neither the request nor the datasets change the decision.
    FalvinIr3dService service(true);
    auto datasets = std::make_shared<StatusDatasets>();
    FalvinIr3dServiceAccess::setDatasetManager(service, datasets);
    service.setHDTracking(true);
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(1920, 1080);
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

    // A size no camera has, with no pixels behind it: the mask stays small.
    const norvaso::sdk::CameraFrame huge(4, 4, {60.0f, {1 << 30, 1 << 30}, norvaso::sdk::CameraPosition::Back,
                                                norvaso::sdk::ColorSpace::YUV_420_NV21, 1},
                                         {});
    norvaso::sdk::ManagedCameraFrame frame(huge);
    service.newCameraFrameAvailable(frame);
    service.processSync();
    EXPECT_EQ(FalvinIr3dServiceAccess::cameraModel(service).cameraWidth, 1 << 28);
    EXPECT_EQ(FalvinIr3dServiceAccess::mask(service).width, 512);
    EXPECT_EQ(states.count(), 1u);
}

}  // namespace
}  // namespace ostrel
