#pragma once

// The SDK object on the universal component with the product's computer vision service and
// tracker manager, started with the camera on, fed the made camera sequence in which a
// photograph slides out of view (testdata/tracking/make_sequence.py leaving), with the
// collections the project's writer makes of that photograph. The tracker manager fetches
// collections through a resource manager whose local-file roots hold the material; cloud
// services reach the loopback server's certificate. Tests only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/foundation/quorvel_resource_manager_worker.h"
#include "sdk/foundation/resource_manager.h"
#include "sdk/plugins/cloud_recognition_service_internal.h"
#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/plugins/image_tracking_sequence_testing.h"
#include "sdk/plugins/tracker_manager_internal.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "sdk/runtime/universal_component.h"
#include "testsupport/temp_dir.h"
#include "vision/imagetracking/patch/hard_sequences_material.h"
#include "vision/map/datasets/dataset_file_settings.h"

namespace norvaso::sdk_core::testing {

namespace vt = ostrel::testing;

// The leaving sequence with its frames as the camera hands them over, and the collections.
struct LeavingMaterial {
    vt::Sequence sequence;
    std::vector<universal_sdk::testing::Nv21Picture> pictures;
    universal_sdk::testing::SequenceCollections collections;
    int targetWidth = 0, targetHeight = 0;
};

inline const LeavingMaterial* leavingMaterial() {
    static const LeavingMaterial* made = []() -> const LeavingMaterial* {
        vt::SharedSequence shared = vt::sharedSequence("leaving");
        if (shared.sequence.frames.empty()) return nullptr;
        const auto collections = universal_sdk::testing::sequenceCollections(shared.target);
        if (!collections) return nullptr;
        auto* m = new LeavingMaterial;
        m->sequence = std::move(shared.sequence);
        for (const std::string& frame : m->sequence.frames) m->pictures.emplace_back(frame);
        m->collections = *collections;
        const ostrel::Image<unsigned char> target = vt::greyImage(shared.target);
        m->targetWidth = target.width;
        m->targetHeight = target.height;
        return m;
    }();
    return made;
}

// A hard sequence of the kind `kind` (vision/imagetracking/patch/hard_sequences_material.h: fast
// motion, a target that leaves and returns, a tilt to 50 degrees, ...) in the same form, with
// the collections of its target photograph (whose target the collection writer names
// "astronaut" whatever it shows).
inline const LeavingMaterial* hardMaterial(const std::string& kind) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<LeavingMaterial>> made;
    std::lock_guard lock(mutex);
    std::unique_ptr<LeavingMaterial>& m = made[kind];
    if (!m) {
        const auto folder = ostrel::hard_sequences::hardSequencesFolder();
        if (!folder) return nullptr;
        const std::string target = (*folder / "motorcycle.png").string();
        const auto collections = universal_sdk::testing::sequenceCollections(target);
        if (!collections) return nullptr;
        auto built = std::make_unique<LeavingMaterial>();
        built->sequence = vt::readSequence((*folder / kind).string());
        if (built->sequence.frames.empty()) return nullptr;
        for (const std::string& frame : built->sequence.frames) built->pictures.emplace_back(frame);
        built->collections = *collections;
        const ostrel::Image<unsigned char> grey = vt::greyImage(target);
        built->targetWidth = grey.width;
        built->targetHeight = grey.height;
        m = std::move(built);
    }
    return m.get();
}

// Where the corners of a target of `size` pixels laid over the photograph from its top-left
// corner appear in the frame of the truth `pose` (the photograph centred on its target frame's
// origin, its longer side 1).
inline std::vector<TooN::Vector<2, float>> trueCorners(const LeavingMaterial& m, const TooN::SE3<float>& pose,
                                                       sdk::Size<int> size) {
    const float longer = static_cast<float>(std::max(m.targetWidth, m.targetHeight));
    const ostrel::CameraModel_<float> camera = vt::camera640();
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    std::vector<TooN::Vector<2, float>> corners;
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}}) {
        const TooN::Vector<3, float> point =
            pose * TooN::makeVector((x - 0.5f * static_cast<float>(m.targetWidth)) / longer,
                                    (y - 0.5f * static_cast<float>(m.targetHeight)) / longer, 1.0f);
        TooN::Vector<2, float> pixel;
        camera.projectPt(TooN::makeVector(point[0] / point[2], point[1] / point[2]), pixel);
        corners.push_back(pixel);
    }
    return corners;
}

// Hands every cloud service the loopback server's certificate before its first request, and
// what the configuration was given to the test; everything else goes to the SDK's manager.
class CertifiedTrackerManager : public sdk::TrackerManager {
public:
    CertifiedTrackerManager(const sdk::TrackerManager& inner, std::string certificate)
        : inner_(inner), certificate_(std::move(certificate)) {}
    void isPlatformAssistedTrackingAvailable(std::function<void(sdk::VintraAvailability)> c) const override {
        inner_.isPlatformAssistedTrackingAvailable(std::move(c));
    }
    sdk::CallValue<std::shared_ptr<sdk::TargetCollectionResource>> createTargetCollectionResource(
        const std::string& url) const override {
        return inner_.createTargetCollectionResource(url);
    }
    sdk::CallValue<std::shared_ptr<sdk::CloudRecognitionService>> createCloudRecognitionService(
        const std::string& token, const std::string& group, const std::string& collection,
        std::function<void(sdk::CloudRecognitionServiceConfiguration&)> configure) const override {
        auto made = inner_.createCloudRecognitionService(token, group, collection, std::move(configure));
        if (auto service = std::dynamic_pointer_cast<universal_sdk::CloudRecognitionServiceInternal>(made.value)) {
            service->setCertificateAuthorityFile(certificate_);
        }
        return made;
    }
    sdk::CallValue<std::shared_ptr<sdk::ImageTracker>> createImageTracker(
        std::shared_ptr<sdk::TargetCollectionResource> r, std::shared_ptr<sdk::ImageTrackerObserver> o,
        std::function<void(sdk::ImageTrackerConfiguration&)> c) const override {
        return inner_.createImageTracker(std::move(r), std::move(o), std::move(c));
    }
    sdk::CallValue<std::shared_ptr<sdk::ImageTracker>> createImageTracker(
        std::shared_ptr<sdk::CloudRecognitionService> s, std::shared_ptr<sdk::ImageTrackerObserver> o,
        std::function<void(sdk::ImageTrackerConfiguration&)> c) const override {
        return inner_.createImageTracker(std::move(s), std::move(o), std::move(c));
    }
    sdk::CallValue<std::shared_ptr<InstantTracker>> createInstantTracker(
        std::shared_ptr<sdk::InstantTrackerObserver> o, std::function<void(InstantTrackerConfiguration&)> c) const override {
        return inner_.createInstantTracker(std::move(o), std::move(c));
    }
    sdk::CallValue<std::shared_ptr<ObjectTracker>> createObjectTracker(
        std::shared_ptr<sdk::TargetCollectionResource> r, std::shared_ptr<sdk::ObjectTrackerObserver> o,
        std::function<void(ObjectTrackerConfiguration&)> c) const override {
        return inner_.createObjectTracker(std::move(r), std::move(o), std::move(c));
    }
    const sdk::RecognizedTargetsBucket& getRecognizedTargetsBucket() const override {
        return inner_.getRecognizedTargetsBucket();
    }
    sdk::CallStatus setCustomTrackerConfiguration(const std::string& text) const override {
        return inner_.setCustomTrackerConfiguration(text);
    }

private:
    const sdk::TrackerManager& inner_;
    std::string certificate_;
};

class TrackingWorld {
public:
    // `roots`: the folders whose files "file" URLs may name.
    explicit TrackingWorld(const std::vector<std::string>& roots)
        : component_(std::make_shared<sdk::UniversalComponent>(folder_.str(), folder_.str(), "Linux")) {
        resources_.setLocalFileRoots(roots);
        std::vector<std::string> engineRoots = roots;
        engineRoots.push_back(cache_.str());
        // The engine's loader reads collections only below its roots: the material and the
        // resource manager's cache.
        ostrel::setDatasetFileSettings({savedSettings_.saveFolder, engineRoots});
        sdk_ = std::make_unique<universal_sdk::NorvasoUniversalSDKInternal>(component_);
        sdk_->setComputerVisionServiceMaker(universal_sdk::computerVisionServiceMaker());
        sdk_->setTrackerManagerMaker([this](universal_sdk::SDKInterface& sdk, universal_sdk::ResourceManager&,
                                            universal_sdk::CalibrationManagerInternal& calibration) {
            return universal_sdk::NorvasoUniversalSDKInternal::TrackerManagerHolder(
                new universal_sdk::TrackerManagerInternal(sdk, resources_, calibration),
                [](universal_sdk::TrackerManagerInternal* manager) { delete manager; });
        });
        sdk_->start([](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(true); }, {});
    }
    ~TrackingWorld() {
        sdk_->stop();
        sdk_.reset();
        component_.reset();
        ostrel::setDatasetFileSettings(savedSettings_);
    }

    const sdk::TrackerManager& manager() const { return sdk_->getTrackerManager(); }
    bool running() const { return sdk_->isRunning(); }
    // Picture `index` as the next camera frame, then one render frame.
    void show(const LeavingMaterial& material, int index) {
        shown.push_back(index);
        component_->getCameraModule().notifyNewCameraFrame(
            material.pictures[static_cast<std::size_t>(index)].frame(static_cast<long>(shown.size())));
        component_->update();
        component_->draw();
    }
    // Any picture that makes camera frames by id (frame(long)), then one render frame.
    template <class Picture>
    void showPicture(const Picture& picture, int index) {
        shown.push_back(index);
        component_->getCameraModule().notifyNewCameraFrame(picture.frame(static_cast<long>(shown.size())));
        component_->update();
        component_->draw();
    }
    // The device's rotation as its motion sensors report it, for the frames that follow.
    void rotate(sdk::DeviceRotationEvent event) {
        component_->getDeviceMotionModule().notifyNewDeviceRotationEvent(std::move(event));
    }
    // Shows picture `index` until `done` holds; false after `limit` frames or 60 s (recognition
    // runs on the vision pool).
    bool showUntil(const LeavingMaterial& material, int index, const std::function<bool()>& done, int limit = 400) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int i = 0; i < limit && !done() && std::chrono::steady_clock::now() < deadline; ++i) {
            show(material, index);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    std::vector<int> shown;

private:
    norvaso::testing::TempDir folder_;
    norvaso::testing::TempDir cache_;
    sdk_core::QuorvelResourceManagerWorker worker_{(cache_ / "resources").string()};
    universal_sdk::ResourceManager resources_{worker_};
    const ostrel::DatasetFileSettings savedSettings_ = ostrel::datasetFileSettings();
    std::shared_ptr<sdk::UniversalComponent> component_;
    std::unique_ptr<universal_sdk::NorvasoUniversalSDKInternal> sdk_;
};

}  // namespace norvaso::sdk_core::testing
