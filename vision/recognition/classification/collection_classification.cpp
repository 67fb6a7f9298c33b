#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "vision/base/configuration_store.h"
#include "vision/base/layer_views.h"
#include "vision/base/level.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/features/brisk/brisk_descriptor_extractor.h"
#include "vision/compute/features/brisk/brisk_feature_detector.h"
#include "vision/config/image_recognition_configuration.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/image_target_collection.h"

namespace ostrel {
namespace {

using Config = ConfigurationStore::Defaults<ImageRecognitionConfiguration>;

constexpr int kOrbKind = 6;
constexpr int kBriskKind = 4;
constexpr int kBriskThreshold = 40;
constexpr int kOrbFeatures = 512;
// Collections written before the current format generation cannot be classified.
constexpr int kFirstClassifiedVersion = 50;

// The centred half-size crop of `image` (grey), starting at (offsetX, offsetY).
Image<unsigned char> centredCrop(const BaseLayer<unsigned char>& image, int& offsetX, int& offsetY) {
    const int width = image.width / 2, height = image.height / 2;
    offsetX = (image.width - width) / 2;
    offsetY = (image.height - height) / 2;
    Image<unsigned char> crop(width, height, nullptr, FrameColorSpaceGreyscale);
    for (int y = 0; y < height; ++y) {
        std::copy_n(image.ptr(offsetX, offsetY + y), width, crop.ptr(0, y));
    }
    return crop;
}

// The mask view for features of `image`: image coordinates scaled to the mask's. A mask that
// is itself a scaled view keeps its own mapping, refined by the same ratio, so that lookups
// stay inside the buffer it describes.
ScaledSubImage<unsigned char> maskViewFor(const BaseLayer<unsigned char>& mask, const BaseLayer<unsigned char>& image) {
    const auto ratio = static_cast<float>(static_cast<double>(mask.width) / static_cast<double>(image.width));
    if (const auto* scaled = dynamic_cast<const ScaledSubImage<unsigned char>*>(&mask)) {
        ScaledSubImage<unsigned char> view = *scaled;
        view.setScale(scaled->scale * ratio);
        return view;
    }
    return ScaledSubImage<unsigned char>(mask, ratio);
}

bool isEmptyMask(const BaseLayer<unsigned char>& mask) {
    return mask.width == 0 || mask.height == 0 || mask.stride == 0 || mask.channels == 0 || mask.data == nullptr;
}

// The feature budget of BRISK extraction, held to what an int can count.
std::size_t briskBudget() {
    const float budget = std::trunc(Config::POINTS_FACTOR.effectiveValue() *
                                    static_cast<float>(Config::NUM_POINTS.effectiveValue()));
    if (!(budget > 0.0f)) return 0;
    return budget >= 2147483647.0f ? std::size_t{2147483647} : static_cast<std::size_t>(budget);
}

}  // namespace

BaseClassification::BaseClassification() = default;
BaseClassification::~BaseClassification() = default;

bool BaseClassification::extractDescriptors(const std::shared_ptr<NVC>& collection,
                                            const BaseLayer<unsigned char>& image, std::vector<InterestPoint>& points,
                                            Layer<unsigned char>& descriptors, const BaseLayer<unsigned char>& mask) {
    points.clear();
    if (!collection || image.width == 0 || image.height == 0) return false;
    switch (collection->getConfig().descriptorKind) {
        case kOrbKind: {
            std::vector<Level> levels(4);
            for (std::size_t i = 1; i < levels.size(); ++i) levels[i].subSampling = SubSampling::Half;
            std::vector<int> thresholds = {6, 6, 6, 6};
            ScaledSubImage<unsigned char> view;
            if (!isEmptyMask(mask)) view = maskViewFor(mask, image);
            cmp::ComputeEngine::get_instance()->orb_recognition(
                false, image, levels, points, descriptors, {4, 4, 2, 2}, thresholds, kOrbFeatures, nullptr,
                isEmptyMask(mask) ? nullptr : &view, cmp::FunctionType::ANY, true, false);
            break;
        }
        case kBriskKind: {
            const int octaves = collection->getConfig().briskOctaves;
            // A later collection asking for another octave count gets a detector of its own.
            if (!briskDetector || briskDetector->octaves() != (octaves & 0xff)) {
                briskDetector = std::make_unique<dodizoVoduvavu::BriskFeatureDetector>(kBriskThreshold, octaves, 1.0f);
            }
            if (!briskExtractor) {
                briskExtractor = std::make_unique<dodizoVoduvavu::BriskDescriptorExtractor>(true, true, 1.0f);
            }
            if (!briskDetector->detect(image, points, mask)) return false;
            std::vector<int> scales;
            briskExtractor->removeBorderKeypoints(image, points, scales);
            std::stable_sort(points.begin(), points.end(), [](const InterestPoint& a, const InterestPoint& b) {
                return a.response > b.response;
            });
            const std::size_t budget = briskBudget();
            if (points.size() > budget) points.resize(budget);
            briskExtractor->compute(image, points, descriptors);
            break;
        }
        default:
            // Kinds this system cannot extract give no features.
            return false;
    }
    return !points.empty();
}

bool BaseClassification::classify(const std::shared_ptr<NVC>& collection, const BaseLayer<unsigned char>& image,
                                  std::vector<ClassifyResult>& results, const BaseLayer<unsigned char>& mask,
                                  int maxResults, const norvaso::sdk::ColorCameraFrameMetadata& metadata,
                                  FramePreProcessing preprocessing) {
    if (!collection || !collection->isGood() || image.width == 0 || image.height == 0) return false;
    if (collection->getVersion() < kFirstClassifiedVersion) return false;

    // The working image: the centred crop, or the image itself.
    int offsetX = 0, offsetY = 0;
    Image<unsigned char> crop;
    if (preprocessing == FramePreProcessingCentreCrop) crop = centredCrop(image, offsetX, offsetY);
    const BaseLayer<unsigned char>& working = preprocessing == FramePreProcessingCentreCrop ? crop : image;

    std::vector<InterestPoint> points;
    Layer<unsigned char> descriptors(0, 0, nullptr, FrameColorSpaceGreyscale);
    if (!extractDescriptors(collection, working, points, descriptors, mask)) return false;
    if (static_cast<std::size_t>(descriptors.height) != points.size()) return false;

    // Votes, best first.
    const std::vector<float> votes =
        collection->getForest()->classify(descriptors.data, descriptors.height, descriptors.width);
    std::vector<std::pair<float, std::size_t>> ranked;
    ranked.reserve(votes.size());
    for (std::size_t i = 0; i < votes.size(); ++i) ranked.emplace_back(votes[i], i);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    // Candidates, named after their target records.
    const std::vector<NVCTarget>& targets = collection->getTargets();
    const std::vector<KPD>& records = collection->getKeypointRecords();
    const std::vector<std::vector<std::uint8_t>>& thumbnails = collection->getThumbnails();
    const std::size_t candidates =
        std::min(ranked.size(), static_cast<std::size_t>(std::max(0, collection->getConfig().maxCandidates)));
    results.clear();
    results.reserve(ranked.size());
    for (const auto& [vote, index] : ranked) {
        // A forest voting for a target the collection does not hold is not this collection's.
        if (index >= targets.size()) return false;
        results.emplace_back().name = targets[index].name;
    }
    if (candidates < 1 || targets.empty()) return true;

    // Verification of every target record of a candidate's name; the last one decides.
    const Size imageSize{working.width, working.height};
    for (std::size_t c = 0; c < candidates; ++c) {
        ClassifyResult& result = results[c];
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (targets[i].name != result.name) continue;
            if (i >= records.size() || i >= thumbnails.size()) return false;
            const KPD& record = records[i];
            if (record.keypoints.empty()) return false;
            int matchCount = 0;
            result.recognized = verifySpatiallyH(result, record.keypoints, record.descriptors, points, descriptors,
                                                 Size{record.width, record.height}, imageSize, matchCount, offsetX,
                                                 offsetY, mask, metadata, maxResults);
            if (result.recognized) {
                result.keypoints = record.modelPoints;
                result.width = record.width;
                result.height = record.height;
                result.thumbnail = &thumbnails[i];
                result.physicalHeight = targets[i].physicalHeight;
            }
            result.score = static_cast<float>(matchCount);
        }
    }

    // The verified candidates, most verified matches first; the others are dropped.
    results.resize(candidates);
    std::stable_sort(results.begin(), results.end(),
                     [](const ClassifyResult& a, const ClassifyResult& b) { return a.score > b.score; });
    return true;
}

}  // namespace ostrel
