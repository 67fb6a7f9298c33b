#pragma once

// What the command tests put around the engine: a service with its camera set up and its real
// dataset manager and plane detection, image-target collections of python3-skimage pictures,
// trackers that report a box and a point cloud, and a plane detection whose hit test answers
// as a test says.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vision/base/image_test_material.h"
#include "vision/map/datasets/dataset_testing.h"
#include "vision/recognition/image_target_collection.h"
#include "vision/service/engine_step_testing.h"
#include "vision/service/fv_base_command_factory.h"

namespace ostrel::testing {

// The service's own dataset manager, plane detection and recognizer; the camera set up by one
// step on a 640 x 480 frame, so that commands that create trackers can.
struct CommandEngine {
    DoublesService service;
    norvaso::sdk::ManagedCameraFrame frame = greyFrameOfSize(640, 480, 1);

    CommandEngine() {
        service.newCameraFrameAvailable(frame);
        service.processSync();
    }
    FvBaseCommandFactory& factory() { return *service.getCommandFactory(); }
    CollectionManager& manager() { return *service.getCollectionManager(); }
    TrackingTables& tables() { return service.trackingTables(); }
    void run(std::unique_ptr<FvBaseCommand> command) { service.executeCommandSync(std::move(command)); }
    bool active(long id) { return manager().getActiveDatasets().count(id) != 0; }
    bool registered(long id) { return manager().getDatasetForId(id) != nullptr; }
};

// A good image-target collection of one target per picture of python3-skimage's data folder:
// randomKeypointRecord records, and the picture at a quarter of its size as the thumbnail (a
// tracker made from it starts quickly). Needs the image library (a service holds it).
inline std::shared_ptr<NVC> pictureCollection(const std::vector<std::string>& pictures) {
    std::vector<KPD> records;
    std::vector<std::vector<std::uint8_t>> thumbnails;
    std::vector<NVCTarget> targets;
    std::mt19937 random(11);
    for (const std::string& picture : pictures) {
        records.push_back(randomKeypointRecord(random));
        const auto image = skimagePng(picture, true);
        EXPECT_TRUE(image) << "python3-skimage's " << picture << " is missing";
        if (image) {
            Image<unsigned char> quarter(image->width / 4, image->height / 4, nullptr, FrameColorSpaceGreyscale);
            for (int y = 0; y < quarter.height; ++y) {
                for (int x = 0; x < quarter.width; ++x) {
                    quarter.data[y * quarter.stride + x] = image->data[4 * y * image->stride + 4 * x];
                }
            }
            Image<unsigned char>::toStream(thumbnails.emplace_back(), quarter);
        }
        targets.push_back({picture.substr(0, picture.find('.')), -1});
    }
    auto collection = std::make_shared<NVC>();
    CCfg config;
    config.name = "pictures";
    collection->configure(config);
    collection->getForest()->train(records);
    collection->setVersion(5, 0);
    EXPECT_TRUE(collection->load(targets, records, thumbnails));
    return collection;
}

// A tracker with a fixed bounding box, and a point cloud when it is given one.
class BoxAndCloudTracker : public ReportingTracker {
public:
    BoxAndCloudTracker(std::string name, norvaso::sdk::Rectangle<int> box,
                       std::optional<std::vector<PointXYZ>> cloud = std::nullopt)
        : ReportingTracker(std::move(name)), box_(box), cloud_(std::move(cloud)) {}
    norvaso::sdk::Rectangle<int> getBoundingBox() override { return box_; }
    void getPointCloud(std::vector<PointXYZ>& cloud) override {
        if (cloud_) cloud = *cloud_;
    }

private:
    norvaso::sdk::Rectangle<int> box_;
    std::optional<std::vector<PointXYZ>> cloud_;
};

// Plane detection whose hit test answers `hit` (when set) and keeps the cloud it was given.
class HitPlaneDetection : public RecordingPlaneDetection {
public:
    bool getSceneHitPoint(float x, float y, std::vector<PointXYZ>& cloud, Eigen::Vector3f& at) override {
        asked = {x, y};
        cloudSize = cloud.size();
        if (!hit) return false;
        at = *hit;
        return true;
    }
    std::optional<Eigen::Vector3f> hit;
    std::pair<float, float> asked{-1.0f, -1.0f};
    std::size_t cloudSize = 0;
};

}  // namespace ostrel::testing
