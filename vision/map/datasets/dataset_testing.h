#pragma once

// Helpers of the dataset loader, information reader and manager tests: a folder the loader may
// read and save in, collections of measured maps, and archives written by Python's zipfile.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/temp_dir.h"
#include "vision/base/data_stream_testing.h"
#include "vision/base/image_test_material.h"
#include "vision/map/collection/map_collection.h"
#include "vision/map/container/map_testing.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/recognition/image_target_collection.h"
#include "vision/recognition/nvc_serialization.h"

namespace ostrel::testing {

// A temporary folder that is the only load root, with the save folder "saved" inside it.
class DatasetFolder {
public:
    DatasetFolder() { setDatasetFileSettings({(dir_ / "saved").string(), {dir_.str()}}); }
    ~DatasetFolder() { setDatasetFileSettings(defaultDatasetFileSettings()); }

    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    std::filesystem::path saved(const std::string& name) const { return dir_ / "saved" / name; }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    norvaso::testing::TempDir dir_;
};

// `count` measured maps named "map0", "map1", ...; map i has 8 + i points.
inline void fillCollection(MapCollection& collection, int count) {
    for (int i = 0; i < count; ++i) {
        Map& map = collection[collection.expand()];
        fillMap(map, 3, 8 + i);
        map.mapName = "map" + std::to_string(i);
        map.good = true;
    }
}

inline void giveEdgeModel(Map& map, int edgePoints) {
    map.edgeModel = std::make_shared<EdgeModel>();
    for (int i = 0; i < edgePoints; ++i) {
        auto point = std::make_shared<EdgeTrackingPoint>();
        point->worldPos = TooN::makeVector(float(i), 0.0f, 1.0f);
        point->worldLineDirection = TooN::makeVector(0.0f, 1.0f, 0.0f);
        map.edgeModel->lineModel.push_back(point);
    }
}

// A 320 x 240 target's keypoint record: 30 keypoints on a row, with random descriptors.
inline KPD randomKeypointRecord(std::mt19937& random) {
    KPD record;
    record.width = 320;
    record.height = 240;
    record.descriptors = Layer<unsigned char>(64, 30, nullptr, FrameColorSpaceGreyscale);
    for (int i = 0; i < 64 * 30; ++i) record.descriptors.data[i] = static_cast<unsigned char>(random());
    for (int i = 0; i < 30; ++i) record.keypoints.emplace_back().coordsPixel = TooN::makeVector(2.0f * i, 100.0f);
    return record;
}

// The tar layout of a good image-target collection named "stored" with two targets, "astronaut"
// and "coins", whose thumbnails are JPEGs of python3-skimage's pictures. Needs the image library.
inline std::string imageTargetCollectionTar() {
    std::vector<KPD> records;
    std::vector<std::vector<std::uint8_t>> thumbnails;
    std::mt19937 random(7);
    for (const char* picture : {"astronaut.png", "coins.png"}) {
        records.push_back(randomKeypointRecord(random));
        const auto image = skimagePng(picture, true);
        EXPECT_TRUE(image) << "python3-skimage's " << picture << " is missing";
        if (image) Image<unsigned char>::toStream(thumbnails.emplace_back(), *image);
    }
    NVC collection;
    CCfg config;
    config.name = "stored";
    collection.configure(config);
    collection.getForest()->train(records);
    collection.setVersion(5, 0);
    EXPECT_TRUE(collection.load({{"astronaut", 30}, {"coins", -1}}, records, thumbnails));
    std::ostringstream out;
    out << collection;
    return out.str();
}

// The same collection as a target collection file: the tar layout compressed by lzma_alone.
inline std::filesystem::path imageTargetCollectionFile(const std::filesystem::path& path) {
    const std::filesystem::path tar = path.string() + ".tar";
    writeFile(tar, imageTargetCollectionTar());
    commandOutput("lzma_alone e '" + tar.string() + "' '" + path.string() + "'", path.string() + ".txt");
    std::filesystem::remove(tar);
    std::filesystem::remove(path.string() + ".txt");
    return path;
}

}  // namespace ostrel::testing
