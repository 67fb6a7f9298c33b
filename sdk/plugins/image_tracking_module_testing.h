#pragma once

// What the image tracking module's tests share: the engine's commands recorded as text, a
// resource manager that answers with a file, the real collection file made from a photograph
// (with the loader allowed to read it), and engine steps.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sdk/plugins/collection_file_testing.h"
#include "sdk/plugins/image_tracker_testing.h"
#include "sdk/plugins/image_tracking_engine_commands.h"
#include "sdk/plugins/plugin_test_events.h"
#include "sdk/plugins/target_collection_resource_internal.h"
#include "sdk/plugins/tracking_testing.h"
#include "vision/map/datasets/collection_manager.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "vision/mapping/state.h"

namespace norvaso::image_tracker_testing {

using plugin_testing::Events;

// Records every command as text; keeps the activation completions for the test to run, as the
// engine would in a later step.
class RecordingCommands : public universal_sdk::ImageTrackingEngineCommands {
public:
    void setDataset(DatasetId id, std::shared_ptr<ostrel::DatasetBase> dataset) override {
        record("set " + std::to_string(id) + (dataset ? "" : " null"));
    }
    void setDatasetFromStream(DatasetId id, std::shared_ptr<ostrel::DatasetBase>, const universal_sdk::Pose& pose) override {
        record("set stream " + std::to_string(id) + " pose x " + number(pose[3]));
    }
    void activateDataset(DatasetId id, Completion completion) override {
        record("activate " + std::to_string(id));
        std::lock_guard lock(mutex_);
        activations.push_back(std::move(completion));
    }
    void deactivateDataset(DatasetId id) override { record("deactivate " + std::to_string(id)); }
    void destroyDataset(DatasetId id) override { record("destroy " + std::to_string(id)); }
    void stopExtendedTracking(DatasetId id) override { record("stop extended " + std::to_string(id)); }
    void changeDatasetPropertiesForTarget(DatasetId id, const ostrel::DatasetProperties& p) override {
        record("extended " + std::to_string(id) + " " + p.targetName + " " + (p.extended ? "on" : "off"));
    }
    void setMaxNumberOfTargets(DatasetId id, int count) override {
        record("max " + std::to_string(id) + " " + std::to_string(count));
    }
    void setLowPowerMode(bool on) override { record(std::string("low power ") + (on ? "on" : "off")); }
    void setHDRecognition(bool on) override { record(std::string("hd ") + (on ? "on" : "off")); }
    BoundingBoxes getBoundingBoxes() override {
        record("boxes");
        return {};
    }

    void record(const std::string& text) { events.record(text); }
    // The engine carries out the activations queued so far.
    void completeActivations() {
        std::vector<Completion> due;
        {
            std::lock_guard lock(mutex_);
            due.swap(activations);
        }
        for (Completion& completion : due) completion(true);
    }

    Events events;
    std::mutex mutex_;
    std::vector<Completion> activations;
};

// A resource manager that answers at once with the given file.
class FileFetcher : public universal_sdk::CollectionFileFetcher {
public:
    explicit FileFetcher(std::string path) : path_(std::move(path)) {}
    void newRequest(const std::string&, const void* requestor,
                    universal_sdk::ResourceManagerCallbackInterface& callback) override {
        callback.responseFile(requestor, path_, 1);
    }
    void cancelRequest(const std::string&, const void*) override {}

private:
    std::string path_;
};

inline const std::string& cameramanPath() {
    static const std::string path = [] {
        const auto file = collection_testing::cameramanCollectionFile();
        return file ? file->string() : std::string();
    }();
    return path;
}

// The collection as a cloud answer streams it: without the compression of a collection file.
inline std::string cameramanStream() {
    const auto file = collection_testing::cameramanCloudStreamFile();
    std::ifstream in(file ? *file : std::filesystem::path(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// An engine step in which each (dataset id, name) is tracked.
inline ostrel::State stepWith(std::int64_t frameId, const std::vector<std::pair<std::int64_t, std::string>>& targets) {
    ostrel::State state;
    state.frameId = frameId;
    for (const auto& [datasetId, name] : targets) {
        state.targets[datasetId][name] =
            universal_sdk::testing::targetState(name, Eigen::Matrix4d::Identity());
    }
    return state;
}

// The loader reads collections only below its load roots: here the material's folder and the
// test's own, for the life of the object.
class LoadRoots {
public:
    explicit LoadRoots(const std::string& folder) : saved_(ostrel::datasetFileSettings()) {
        const std::string material = std::filesystem::path(cameramanPath()).parent_path().string();
        ostrel::setDatasetFileSettings({saved_.saveFolder, {material, folder}});
    }
    ~LoadRoots() { ostrel::setDatasetFileSettings(saved_); }

private:
    const ostrel::DatasetFileSettings saved_;
};

}  // namespace norvaso::image_tracker_testing
