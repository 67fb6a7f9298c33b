#pragma once

// Real material for the engine service's tests: a run-time image dataset of one photograph
// (python3-skimage's astronaut at 320 x 240) and NV21 camera frames of a scene that shows it in
// perspective over another photograph (testdata/recognition/make_scene.sh, camera_frame.sh),
// made once per build. And a service that records what the recognizer asks it to create.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/material.h"
#include "vision/recognition/runtime/nvmt_classification.h"
#include "vision/recognition/service/recognizer_testing.h"
#include "vision/service/falvin_ir3d_service.h"

namespace ostrel::testing {

inline constexpr int kSceneWidth = 640;
inline constexpr int kSceneHeight = 480;

// The folder holding "targets.zip" (one target, "astronaut.png") and "scene.nv21"; nothing when
// the tools failed.
inline std::optional<std::filesystem::path> serviceMaterial() {
    namespace material = norvaso::testing;
    static const std::optional<std::filesystem::path> folder = material::sharedMaterial(
        "service_scene",
        {material::testData("recognition/make_scene.sh"), material::testData("recognition/camera_frame.sh"),
         material::testData("recognition/target_archive.sh")},
        [](const std::filesystem::path& out) {
            const auto astronaut = material::skimageImage("astronaut.png");
            const auto moon = material::skimageImage("moon.png");
            if (!astronaut || !moon) return false;
            std::filesystem::create_directories(out / "targets");
            const std::string target = (out / "targets" / "astronaut.png").string();
            const std::string scene = (out / "scene.png").string();
            return material::runCommand("convert '" + astronaut->string() + "' -resize 320x240! '" + target + "'") ==
                       0 &&
                   material::runCommand(material::testData("recognition/target_archive.sh").string() + " '" +
                                        (out / "targets").string() + "' '" + (out / "targets.zip").string() + "'") ==
                       0 &&
                   material::runCommand(material::testData("recognition/make_scene.sh").string() + " '" + target +
                                        "' '" + moon->string() + "' 640x480 '" + scene +
                                        "' '0,0 150,110 320,0 470,130 320,240 480,370 0,240 160,350'") == 0 &&
                   material::runCommand(material::testData("recognition/camera_frame.sh").string() + " '" + scene +
                                        "' 640x480 nv21 '" + (out / "scene.nv21").string() + "'") == 0;
        });
    return folder;
}

// The dataset of the one target; null when it cannot be made.
inline std::shared_ptr<NVMTClassification> astronautDataset() {
    const auto folder = serviceMaterial();
    if (!folder) return nullptr;
    auto dataset = std::make_shared<NVMTClassification>(false);
    if (!dataset->createDataset((*folder / "targets.zip").string())) return nullptr;
    return dataset;
}

// Registers and activates that dataset under `id` in the service's dataset manager; false when
// it cannot be made.
inline bool activateAstronautDataset(FalvinIr3dService& service, long id) {
    auto dataset = astronautDataset();
    if (!dataset) return false;
    return service.getCollectionManager()->setCollection(id, dataset).success &&
           service.getCollectionManager()->activateDataset(id).success;
}

// The scene's NV21 bytes (luma then interleaved chroma); empty when they cannot be made.
inline std::vector<unsigned char> sceneBytes() {
    const auto folder = serviceMaterial();
    if (!folder) return {};
    std::ifstream in(*folder / "scene.nv21", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A camera frame of the scene as the platform hands it over: two planes, not yet requested.
inline norvaso::sdk::ManagedCameraFrame sceneFrame(const std::vector<unsigned char>& bytes, long id) {
    const norvaso::sdk::CameraFrame frame(
        id, id,
        {60.0f, {kSceneWidth, kSceneHeight}, norvaso::sdk::CameraPosition::Back,
         norvaso::sdk::ColorSpace::YUV_420_NV21, 1},
        {norvaso::sdk::CameraFramePlane(bytes.data(), kSceneWidth * kSceneHeight, 1, kSceneWidth),
         norvaso::sdk::CameraFramePlane(bytes.data() + kSceneWidth * kSceneHeight, kSceneWidth * kSceneHeight / 2, 2,
                                        kSceneWidth)});
    return norvaso::sdk::ManagedCameraFrame(frame);
}

// The camera service's part once every observer had the frame: the planes are copied for those
// that asked.
inline void releasePlatformBuffer(norvaso::sdk::ManagedCameraFrame& frame) {
    frame.lockForCopy();
    frame.copyIfNeeded();
    frame.unlockAfterCopy();
}

// A service that records the targets the recognizer asks it to track, then behaves as usual.
class RecordingService : public FalvinIr3dService {
public:
    using FalvinIr3dService::FalvinIr3dService;
    // The recognizer calls createPatchTracker from the pool: it must be stopped while this
    // class's members still live, not later in the base destructor.
    ~RecordingService() override { stopRecognitionService(); }

    void createPatchTracker(const std::pair<long, std::shared_ptr<DatasetBase>>& dataset, const TooN::SE3<float>& pose,
                            const Model2d& model) override {
        {
            std::lock_guard lock(mutex_);
            targets_.push_back(model->name);
            datasets_.push_back(dataset.first);
        }
        FalvinIr3dService::createPatchTracker(dataset, pose, model);
    }

    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    std::vector<long> datasets() const {
        std::lock_guard lock(mutex_);
        return datasets_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::vector<long> datasets_;
};

}  // namespace ostrel::testing
