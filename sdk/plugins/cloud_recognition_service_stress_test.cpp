// Camera, render, network and caller threads meet in one cloud recognition service; these runs
// give ThreadSanitizer the chance to see every crossing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "sdk/plugins/cloud_recognition_service_internal.h"
#include "sdk/plugins/cloud_recognition_service_testing.h"
#include "sdk/plugins/cloud_recognition_testing.h"

namespace norvaso::universal_sdk {
namespace {

using namespace std::chrono_literals;

const cloud_testing::ImageLibrary kImageLibrary;

Json::Value delayed(Json::Value answer, int milliseconds) {
    answer["delay_ms"] = milliseconds;
    return answer;
}

// A positive answer whose collection part is a few bytes (nothing here reads them).
Json::Value positive() {
    Json::Value answer = cloud_testing::positiveAnswer("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]", std::nullopt,
                                                       R"({"targetInfo": {"name": "t", "rating": 1}})");
    Json::Value& part = answer["parts"].append(Json::Value());
    part["name"] = "NVC";
    part["base64"] = "AAECAwQ=";
    return answer;
}

// Continuous recognition at a short interval with delayed answers of every kind, frames from a
// camera thread, the scheduling service's updates from a render thread, and a caller adding
// and removing observers, recognising, stopping and starting; then the service goes while
// answers are in flight.
TEST(CloudRecognitionServiceStress, CameraRenderNetworkAndCallerThreadsAtOnce) {
    testing::HttpPeer peer;
    ASSERT_TRUE(peer.running());
    const auto nv21 = cloud_testing::chelseaNv21();
    ASSERT_TRUE(nv21.has_value()) << "no camera frame (ffmpeg, python3-skimage's chelsea.png)";
    ASSERT_TRUE(cloud_testing::setScript(
        peer, {cloud_testing::plainAnswer(200, "application/json", "{}")},
        {delayed(cloud_testing::plainAnswer(204, "text/html", ""), 30), delayed(positive(), 50),
         delayed(cloud_testing::plainAnswer(503, "application/json", "{\"busy\": 1}"), 10),
         delayed(positive(), 80), delayed(cloud_testing::plainAnswer(204, "text/html", ""), 40)}));

    cloud_testing::CloudSdk sdk;
    plugin_testing::Events events;
    std::atomic<int> responses{0};
    std::atomic<int> interruptions{0};
    const auto onResponse = [&](std::unique_ptr<sdk::CloudRecognitionServiceResponse>, std::unique_ptr<sdk::Error>) {
        ++responses;
    };
    auto service = std::make_shared<CloudRecognitionServiceInternal>(sdk, "token", "", "collection", peer.url(""), nullptr);
    cloud_testing::RecordingCloudObserver steady("steady", events);
    service->addObserver(steady);
    service->load(nullptr);
    service->startContinuousRecognitionWithInterval(20ms, [&](std::chrono::milliseconds) { ++interruptions; }, onResponse);

    std::atomic<bool> running{true};
    std::thread camera([&] {
        const auto cameraService = sdk.camera();
        for (long id = 1; id <= 150; ++id) {
            cameraService->newUnmanagedCameraFrameAvailable(cloud_testing::nv21CameraFrame(*nv21, id));
            std::this_thread::sleep_for(2ms);
        }
        running = false;
    });
    std::thread render([&] {
        while (running) {
            sdk.advance(10ms);
            std::this_thread::sleep_for(3ms);
        }
    });
    std::thread caller([&] {
        std::mt19937 random(7);
        cloud_testing::RecordingCloudObserver passing("passing", events);
        for (int i = 0; running; ++i) {
            service->addObserver(passing);
            (void)service->getUnusedTarvelleTargetCollectionIds();
            (void)service->getCurrentlyActiveTarvelleTargetCollectionId();
            (void)service->isLoaded();
            service->removeObserver(passing);
            switch (random() % 8) {
                case 0: service->stopContinuousRecognition(); break;
                case 1:
                    service->startContinuousRecognitionWithInterval(
                        20ms, [&](std::chrono::milliseconds) { ++interruptions; }, onResponse);
                    break;
                case 2: service->recognize(onResponse); break;
                case 3: service->resetUnusedTarvelleTargetCollectionIds(); break;
                default: break;
            }
            std::this_thread::sleep_for(1ms);
        }
        service->addObserver(passing);
        service->removeObserver(passing);
    });
    camera.join();
    render.join();
    caller.join();
    EXPECT_GT(peer.hits("/cloudrecognition/targetCollection/collection/recognition"), 0);

    for (int i = 0; i < 2000 && responses == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_GT(responses.load(), 0);

    service.reset();  // answers may still be in flight
    EXPECT_EQ(events.all().back(), "steady destroyed");
}

}  // namespace
}  // namespace norvaso::universal_sdk
