// The recognizer reporting to the engine service: a made scene of a photograph reaches the
// recognizer through the service's camera intake, and the recognizer asks the service to track
// the target it shows.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vision/base/free_image_test_user.h"
#include "vision/service/service_material_testing.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// The dataset is made from images before any service holds the image library.
const testing::FreeImageUser kFreeImage;

TEST(ServiceRecognitionTest, SynchronousServiceRecognisesInsideTheCameraCall) {
    const std::vector<unsigned char> scene = testing::sceneBytes();
    ASSERT_EQ(scene.size(), 640u * 480u * 3u / 2u);
    testing::RecordingService service(true);
    ASSERT_TRUE(testing::activateAstronautDataset(service, 4));

    norvaso::sdk::ManagedCameraFrame frame = testing::sceneFrame(scene, 1);
    service.newCameraFrameAvailable(frame);
    EXPECT_EQ(service.targets(), std::vector<std::string>{"astronaut"}) << "recognised before the call returned";
    EXPECT_EQ(service.datasets(), std::vector<long>{4});
    testing::releasePlatformBuffer(frame);
}

TEST(ServiceRecognitionTest, FramesOfTheSceneReachTheRecognizerOnThePool) {
    const std::vector<unsigned char> scene = testing::sceneBytes();
    ASSERT_FALSE(scene.empty());
    testing::RecordingService service(false);
    ASSERT_TRUE(testing::activateAstronautDataset(service, 4));

    // Frames keep coming until the target is reported; the platform's buffer goes after each.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (long id = 1; service.targets().empty() && std::chrono::steady_clock::now() < deadline; ++id) {
        norvaso::sdk::ManagedCameraFrame frame = testing::sceneFrame(scene, id);
        service.newCameraFrameAvailable(frame);
        testing::releasePlatformBuffer(frame);
        service.processSync();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(service.targets().empty());
    EXPECT_EQ(service.targets().front(), "astronaut");
}

}  // namespace
}  // namespace ostrel
