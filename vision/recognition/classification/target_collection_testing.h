#pragma once

// The target collection a building tool would write from grey images, for tests and benchmarks
// that need a real one: per image the features of the configured descriptor kind (rows padded to
// the 64 bytes of the file format), the points as model points and a JPEG thumbnail; the forest
// over all of them; then the file form read back into a collection configured the same way.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vision/base/image.h"
#include "vision/base/layer.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/image_target_collection.h"
#include "vision/recognition/nvc_serialization.h"

namespace ostrel::testing {

struct CollectionTarget {
    std::string name;
    Image<unsigned char> grey;
    int physicalHeight = 100;
};

// Null, with the reason in `error`, when an image gives no features or the collection refuses its
// targets or does not read back.
inline std::shared_ptr<NVC> buildTargetCollection(const CCfg& config, const std::vector<CollectionTarget>& images,
                                                  std::string& error) {
    auto built = std::make_shared<NVC>();
    built->configure(config);
    BaseClassification extractor;
    const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);
    std::vector<NVCTarget> targets;
    std::vector<KPD> records;
    std::vector<std::vector<std::uint8_t>> thumbnails;
    for (const CollectionTarget& image : images) {
        KPD& record = records.emplace_back();
        record.width = image.grey.width;
        record.height = image.grey.height;
        Layer<unsigned char> rows(0, 0, nullptr, FrameColorSpaceGreyscale);
        if (!extractor.extractDescriptors(built, image.grey, record.keypoints, rows, noMask)) {
            error = "no features in " + image.name;
            return nullptr;
        }
        record.descriptors = Layer<unsigned char>(64, rows.height, nullptr, FrameColorSpaceGreyscale);
        for (int r = 0; r < rows.height; ++r) {
            std::fill_n(record.descriptors.ptr(0, r), 64, static_cast<unsigned char>(0));
            std::copy_n(rows.ptr(0, r), rows.width, record.descriptors.ptr(0, r));
        }
        record.modelPoints = record.keypoints;
        Image<unsigned char>::toStream(thumbnails.emplace_back(), image.grey);
        targets.push_back({image.name, image.physicalHeight});
    }
    built->getForest()->train(records);
    built->setVersion(5, 0);
    if (!built->load(targets, records, thumbnails)) {
        error = "the collection refused its targets";
        return nullptr;
    }
    std::stringstream file;
    file << *built;
    auto collection = std::make_shared<NVC>();
    collection->configure(config);
    file >> *collection;
    if (!collection->isGood()) {
        error = "the collection did not read back";
        return nullptr;
    }
    return collection;
}

}  // namespace ostrel::testing
