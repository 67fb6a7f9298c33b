#pragma once

// What the recognizer's tests put around it: a dataset manager holding the datasets a test made,
// trackers that are active or not, the engine's callbacks recorded, a scripted relocaliser, and
// camera frames held the way the engine holds them.

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "testsupport/material.h"
#include "vision/imagetracking/stub_tracker_testing.h"
#include "vision/map/datasets/collection_manager.h"
#include "vision/map/collection/map_collection.h"
#include "vision/recognition/service/recognizer_service_interface.h"
#include "vision/slam/localization/localizer.h"

namespace ostrel::testing {

// The path of an image of python3-skimage's data folder; a missing one fails the test (CI
// installs the package) and gives "".
inline std::string skimage(const std::string& name) {
    const auto path = norvaso::testing::skimageImage(name);
    EXPECT_TRUE(path.has_value()) << "python3-skimage provides " << name;
    return path ? path->string() : std::string();
}

// The datasets of a test, all registered as the test adds them. Property records match target
// names by glob patterns either way, as the engine's manager does. Safe to read from the run
// while the test thread changes it.
class TestDatasets : public CollectionManager {
public:
    void add(long id, std::shared_ptr<DatasetBase> dataset, bool active = true) {
        std::lock_guard lock(mutex_);
        datasets_[id] = dataset;
        if (active) active_[id] = std::move(dataset);
        else active_.erase(id);
    }
    void setProperties(long id, const std::string& name, bool extended, bool colorInvariant,
                       std::int32_t recognitionType = 1) {
        std::lock_guard lock(mutex_);
        DatasetProperties& record = properties_[{id, name}];
        record.targetName = name;
        record.extended = extended;
        record.colorInvariant = colorInvariant;
        record.recognitionType = recognitionType;
        if (colorInvariant) status_.anyColorInvariant = true;
        if (extended) status_.anyExtended = true;
    }
    void setExtendedCollection(long id, std::shared_ptr<MapCollection> collection) {
        std::lock_guard lock(mutex_);
        extended_[id] = std::move(collection);
    }

    ReturnStatus activateDataset(long id) override {
        std::lock_guard lock(mutex_);
        if (!datasets_.count(id)) return {false, "active collection not valid"};
        active_[id] = datasets_[id];
        return {true, ""};
    }
    ReturnStatus deactivateDataset(long id) override {
        std::lock_guard lock(mutex_);
        return {active_.erase(id) == 1, ""};
    }
    ReturnStatus destroyDataset(long id) override {
        std::lock_guard lock(mutex_);
        active_.erase(id);
        return {datasets_.erase(id) == 1, ""};
    }
    void startMap(long) override {}
    ReturnStatus setCollection(long id, const std::shared_ptr<DatasetBase>& dataset) override {
        add(id, dataset, false);
        return {true, ""};
    }
    std::map<long, std::shared_ptr<DatasetBase>> getActiveDatasets() override {
        std::lock_guard lock(mutex_);
        return active_;
    }
    std::shared_ptr<DatasetBase> getDatasetForId(long id) override {
        std::lock_guard lock(mutex_);
        const auto found = datasets_.find(id);
        return found == datasets_.end() ? nullptr : found->second;
    }
    ReturnStatus changeDatasetPropertiesForDataset(long id, const DatasetProperties& properties,
                                                   const PropertiesChanged& done) override {
        setProperties(id, properties.targetName, properties.extended, properties.colorInvariant,
                      properties.recognitionType);
        done(true, false);
        return {true, ""};
    }
    DatasetProperties getDatasetPropertiesForName(long id, const std::string& targetName) override {
        std::lock_guard lock(mutex_);
        const auto found = properties_.find({id, targetName});
        if (found != properties_.end()) return found->second;
        DatasetProperties& record = properties_[{id, targetName}];
        record.targetName = targetName;
        return record;
    }
    bool isDatasetExtended(long id, const std::string& targetName) const override {
        const std::optional<DatasetProperties> record = matching(id, targetName);
        return record && record->extended;
    }
    bool isDatasetColorInvariant(long id, const std::string& targetName) const override {
        const std::optional<DatasetProperties> record = matching(id, targetName);
        return record && record->colorInvariant;
    }
    bool isDatasetHybrid(long, const std::string&) const override { return false; }
    TargetProperties getPropertiesForTarget(long, const std::string&) const override { return {}; }
    ReturnStatus resetActiveMap(long) override { return {}; }
    std::shared_ptr<MapCollection> getExtendedCollection(long id) override {
        std::lock_guard lock(mutex_);
        const auto found = extended_.find(id);
        return found == extended_.end() ? nullptr : found->second;
    }
    ActiveDatasetsStatus getActiveDatasetsStatus() override {
        std::lock_guard lock(mutex_);
        return status_;
    }

private:
    std::optional<DatasetProperties> matching(long id, const std::string& name) const {
        std::lock_guard lock(mutex_);
        for (const auto& [key, record] : properties_) {
            if (key.first != id) continue;
            if (fnmatch(record.targetName.c_str(), name.c_str(), 0) == 0 ||
                fnmatch(name.c_str(), record.targetName.c_str(), 0) == 0)
                return record;
        }
        return std::nullopt;
    }

    mutable std::mutex mutex_;
    std::map<long, std::shared_ptr<DatasetBase>> datasets_;
    std::map<long, std::shared_ptr<DatasetBase>> active_;
    std::map<long, std::shared_ptr<MapCollection>> extended_;
    std::map<std::pair<long, std::string>, DatasetProperties> properties_;
    ActiveDatasetsStatus status_;
};

// A tracker as the recognizer sees one: active or not, extended or not.
class TestTracker : public StubTracker {
public:
    explicit TestTracker(bool active = true, bool extended = false) : active(active), extended(extended) {}

    void stopTracking() override { active = false; }
    bool isTrackerActive() const override { return active; }
    bool isExtended() override { return extended; }

    std::atomic<bool> active;
    std::atomic<bool> extended;
};

// The engine's side of the callbacks: what the recognizer asked for, in order.
class RecordingCallbacks : public RecognizerServiceInterface {
public:
    struct PatchTracker {
        long id;
        std::shared_ptr<DatasetBase> dataset;
        TooN::SE3<float> pose;
        Model2d model;
    };
    struct SlamTracker {
        long id;
        std::shared_ptr<DatasetBase> collection;
        Result3D result;
    };

    void createPatchTracker(const std::pair<long, std::shared_ptr<DatasetBase>>& dataset, const TooN::SE3<float>& pose,
                            const Model2d& model) override {
        std::lock_guard lock(mutex);
        patchTrackers.push_back({dataset.first, dataset.second, pose, model});
        if (onPatchTracker) onPatchTracker(patchTrackers.back());
    }
    void createSlamTracker(const std::pair<long, std::shared_ptr<DatasetBase>>& collection,
                           const Result3D& result) override {
        std::lock_guard lock(mutex);
        slamTrackers.push_back({collection.first, collection.second, result});
    }
    void readAlignmentPose(TooN::SE3<float>& pose) const override {
        std::lock_guard lock(mutex);
        pose = alignment;
    }

    std::vector<std::string> patchTargetNames() const {
        std::lock_guard lock(mutex);
        std::vector<std::string> names;
        for (const PatchTracker& tracker : patchTrackers) names.push_back(tracker.model->name);
        return names;
    }

    mutable std::mutex mutex;
    std::vector<PatchTracker> patchTrackers;
    std::vector<SlamTracker> slamTrackers;
    TooN::SE3<float> alignment;
    // Called under the mutex for every new patch tracker.
    std::function<void(const PatchTracker&)> onPatchTracker;
};

// A relocaliser whose answer the test decides; it records its calls and how many overlapped.
class ScriptedLocalizer : public Localizer {
public:
    struct Call {
        std::shared_ptr<MapCollection> collection;
        int level0Width, level0Height;
        std::size_t featureCount;
        bool extended;
        bool masked;
        std::optional<TooN::SE3<float>> prior;
        bool lowPower;  // the mode the relocaliser had been given
    };
    using Answer = std::function<Result3D(const Call&)>;

    explicit ScriptedLocalizer(Answer answer = nullptr) : Localizer(false), answer_(std::move(answer)) {}

    void setLowPowerMode(bool lowPower) override {
        lowPower_ = lowPower;
        lowPowerCalls.push_back(lowPower);
    }
    Result3D localize(const KeyFrame& keyFrame, const std::shared_ptr<MapCollection>& collection,
                      const ScaledSubImage<unsigned char>& mask, bool extended,
                      const std::optional<TooN::SE3<float>>& prior) override {
        const int inside = ++inFlight_;
        int seen = maxInFlight.load();
        while (inside > seen && !maxInFlight.compare_exchange_weak(seen, inside)) {
        }
        const Call call{collection, keyFrame.getLevel(0).im.width, keyFrame.getLevel(0).im.height,
                        keyFrame->interestPoints.size(), extended, mask.width != 0, prior, lowPower_};
        Result3D result = answer_ ? answer_(call) : Result3D();
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        --inFlight_;
        return result;
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::vector<bool> lowPowerCalls;
    std::atomic<int> maxInFlight{0};

private:
    Answer answer_;
    bool lowPower_ = false;
    std::atomic<int> inFlight_{0};
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// A map collection of `maps` good, empty maps named "map0", "map1", ...
inline std::shared_ptr<MapCollection> goodMapCollection(int maps = 1) {
    auto collection = std::make_shared<MapCollection>();
    for (int i = 0; i < maps; ++i) {
        Map& map = (*collection)[collection->expand()];
        map.good = true;
        map.mapName = "map" + std::to_string(i);
    }
    collection->setActive(0);
    return collection;
}

// A camera frame as the engine hands it on: with a request on it, so its planes are copied
// before the platform buffer goes.
inline norvaso::sdk::ManagedCameraFrame requestedFrame(const norvaso::sdk::ColorCameraFrameMetadata& metadata,
                                                       const std::vector<norvaso::sdk::CameraFramePlane>& planes,
                                                       long id = 1) {
    const norvaso::sdk::CameraFrame frame(id, id, metadata, planes);
    norvaso::sdk::ManagedCameraFrame managed(frame);
    managed.addRequestor();
    managed.lockForCopy();
    managed.copyIfNeeded();
    managed.unlockAfterCopy();
    return managed;
}

inline norvaso::sdk::ManagedCameraFrame requestedFrame(norvaso::sdk::ColorSpace colorSpace, int width, int height,
                                                       const std::vector<norvaso::sdk::CameraFramePlane>& planes,
                                                       float fieldOfView = 60.0f, long id = 1) {
    return requestedFrame({fieldOfView, {width, height}, norvaso::sdk::CameraPosition::Back, colorSpace, 1}, planes,
                          id);
}

// A grey frame of `pixels` (one luma plane; NV21 without chroma is all the recognizer reads).
inline norvaso::sdk::ManagedCameraFrame greyFrame(const Image<unsigned char>& pixels, float fieldOfView = 60.0f,
                                                  long id = 1) {
    return requestedFrame(norvaso::sdk::ColorSpace::YUV_420_NV21, pixels.width, pixels.height,
                          {norvaso::sdk::CameraFramePlane(pixels.data,
                                                          static_cast<unsigned>(pixels.width * pixels.height), 1,
                                                          pixels.width)},
                          fieldOfView, id);
}

}  // namespace ostrel::testing
