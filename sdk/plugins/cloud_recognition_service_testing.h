#pragma once

// What the tests of the cloud recognition service share: the SDK object as the service sees it
// (the fake runtime with a network manager and a scheduling service on a clock the test moves),
// real camera frames, and recording handlers and observers.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/network_manager.h"
#include "sdk/plugins/cloud_recognition_service_internal.h"
#include "sdk/plugins/plugin_test_events.h"
#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/scheduling_service.h"
#include "sdk/runtime/testing/fake_sdk.h"
#include "testsupport/material.h"

namespace norvaso::cloud_testing {

// The fake SDK object with a network manager, its scheduling service on a clock the test moves
// (`advance`), started.
class CloudSdk : public runtime_testing::FakeSdk {
public:
    CloudSdk() {
        serviceManager.registerService(std::make_unique<universal_sdk::SchedulingService>(
            serviceManager, [this] { return universal_sdk::SchedulingService::Clock::time_point(
                                         std::chrono::milliseconds(clockMilliseconds.load())); }));
        start();
    }
    common_code::NetworkManager& getNetworkManager() override { return network; }

    // Moves the scheduling clock, then runs one render frame's update.
    void advance(std::chrono::milliseconds elapsed) {
        clockMilliseconds += elapsed.count();
        serviceManager.update();
    }
    std::shared_ptr<universal_sdk::CameraService> camera() {
        return std::dynamic_pointer_cast<universal_sdk::CameraService>(
            serviceManager.getServiceForName(universal_sdk::ServiceIdentifier::Camera));
    }

    std::atomic<long long> clockMilliseconds{1000000};
    common_code::NetworkManager network;
};

// A 640 x 480 NV21 camera frame that ffmpeg made from python3-skimage's chelsea.png
// (testdata/recognition/camera_frame.sh), made once per build; nothing when it could not be.
inline std::optional<std::vector<unsigned char>> chelseaNv21() {
    const auto script = testing::testData("recognition/camera_frame.sh");
    const auto folder = testing::sharedMaterial(
        "chelsea_nv21_640x480", {script}, [&](const std::filesystem::path& into) {
            const auto picture = testing::skimageImage("chelsea.png");
            return picture && testing::runCommand(script.string() + " '" + picture->string() + "' 640x480 nv21 '" +
                                                  (into / "chelsea.nv21").string() + "'") == 0;
        });
    if (!folder) return std::nullopt;
    std::ifstream in(*folder / "chelsea.nv21", std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() != 640u * 480u * 3u / 2u) return std::nullopt;
    return bytes;
}

// The frame over `nv21` (640 x 480): the luma plane, then the interleaved chroma plane.
inline sdk::CameraFrame nv21CameraFrame(const std::vector<unsigned char>& nv21, long id, float fieldOfView = 63.5f) {
    constexpr unsigned kLuma = 640u * 480u;
    return sdk::CameraFrame(
        id, id, {fieldOfView, {640, 480}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1},
        {sdk::CameraFramePlane(nv21.data(), kLuma, 1, 640),
         sdk::CameraFramePlane(nv21.data() + kLuma, static_cast<unsigned>(nv21.size()) - kLuma, 2, 640)});
}

inline std::string describe(const sdk::Error& error) {
    std::string text = std::to_string(error.getCode()) + " " + error.getDomain() + " '" + error.getMessage() + "'";
    if (const sdk::Error* underlying = error.getUnderlyingError()) text += " over " + describe(*underlying);
    return text;
}

// A response handler recording each answer as "<name> recognized|not recognized <target>
// <rating> <metadata>" or "<name> error <error>".
inline sdk::CloudRecognitionService::ResponseHandler responseRecorder(const std::string& name,
                                                                     plugin_testing::Events& events) {
    return [name, &events](std::unique_ptr<sdk::CloudRecognitionServiceResponse> response,
                           std::unique_ptr<sdk::Error> error) {
        if (error) {
            events.record(name + " error " + describe(*error));
            return;
        }
        events.record(name + (response->isRecognized() ? " recognized " : " not recognized ") +
                      response->getTargetInformations().getName() + " " +
                      std::to_string(response->getTargetInformations().getRating()) + " " + response->getMetadata());
    };
}

// An image tracker built on the service, recording what it hears.
class RecordingCloudObserver : public universal_sdk::CloudRecognitionServiceInternalObservable {
public:
    RecordingCloudObserver(std::string name, plugin_testing::Events& events) : name_(std::move(name)), events_(events) {}

    void cloudRecognitionServiceInitialized(const universal_sdk::CloudRecognitionServiceInternal&) override {
        events_.record(name_ + " initialized");
    }
    void cloudRecognitionServiceReceivedTrackingData(universal_sdk::CloudRecognitionServiceInternal&,
                                                     universal_sdk::CloudRecognitionData& data) override {
        // Kept before the event is recorded: a test reads them once it saw the event.
        collection = data.getCloudTargetCollection().str();
        translation = {data.getPose()[3], data.getPose()[7], data.getPose()[11]};
        events_.record(name_ + " data " + (data.wasRecognized() ? "recognized" : "not recognized") +
                       (data.isInContinuousRecognitionMode() ? " continuous " : " single ") +
                       std::to_string(collection.size()) + " bytes " + data.getMetaInformation());
    }
    void cloudRecognitionServiceFailed(universal_sdk::CloudRecognitionServiceInternal&,
                                       const std::string& message) override {
        events_.record(name_ + " failed " + message);
    }
    sdk::TargetConflictSolver getCloudRecognitionServiceConflictSolutionHandler() override { return {}; }
    void cloudRecognitionServiceDestroyed() override {
        events_.record(name_ + " destroyed");
        if (onDestroyed) onDestroyed();
    }

    std::function<void()> onDestroyed;
    // Of the last data heard.
    std::string collection;
    std::vector<float> translation;

private:
    std::string name_;
    plugin_testing::Events& events_;
};

}  // namespace norvaso::cloud_testing
