#include <algorithm>
#include <numeric>

#include "vision/base/image.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/runtime/nvmt_classification.h"
#include "vision/recognition/target_forest.h"

namespace ostrel {
namespace {

constexpr std::size_t kSingleTargetCandidates = 3;

// (vote, target index) pairs, highest vote first.
std::vector<std::pair<float, std::size_t>> rankedVotes(const std::vector<float>& votes) {
    std::vector<std::pair<float, std::size_t>> ranked;
    ranked.reserve(votes.size());
    for (std::size_t i = 0; i < votes.size(); ++i) ranked.emplace_back(votes[i], i);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    return ranked;
}

// A model of its own for a recognised collection target: its model points normalised to the
// reference image and its thumbnail decoded as grey image.
Model2d collectionModel(const ClassifyResult& result) {
    Model2d model;
    model->extended = false;
    model->name = result.name;
    model->width = result.width;
    model->height = result.height;
    model->physicalHeight = result.physicalHeight;
    model->cornerPoints.reserve(result.keypoints.size());
    model->points.reserve(result.keypoints.size());
    for (const InterestPoint& keypoint : result.keypoints) {
        const TooN::Vector<2, float> normalised =
            normalisedTargetPosition(keypoint.coordsPixel, result.width, result.height);
        InterestPoint corner;
        corner.coordsNormed = normalised;
        corner.coordsPixel = keypoint.coordsPixel;
        corner.level = keypoint.level;
        corner.size = keypoint.size;
        corner.angle = keypoint.angle;
        corner.response = keypoint.response;
        model->cornerPoints.push_back(corner);
        model->points.push_back(TooN::makeVector(normalised[0], normalised[1], 1.0f));
    }
    if (result.thumbnail != nullptr) {
        Image<unsigned char> image;
        Image<unsigned char>::fromStream(*result.thumbnail, image, true);
        model->image = image;
    }
    return model;
}

RecognizedTargetResult handOn(const ClassifyResult& result, Model2d model) {
    RecognizedTargetResult recognized;
    recognized.model = std::move(model);
    recognized.model->extended = false;
    recognized.pose = result.pose;
    recognized.valid = true;
    recognized.recognitionRunTime = 0;
    recognized.matches = result.matchCount;
    recognized.inlierRatio = result.matchCount == 0 ? 0.0f
                                                    : static_cast<float>(result.inlierCount) /
                                                          static_cast<float>(result.matchCount);
    recognized.matchesRatio = static_cast<float>(result.matchCount) / static_cast<float>(result.queryPointCount);
    return recognized;
}

// Cylinder verification reads no mask.
Layer<unsigned char> noMask() { return Layer<unsigned char>(0, 0, nullptr, FrameColorSpaceGreyscale); }

}  // namespace

void BaseClassification::appendRecognized(const std::vector<ClassifyResult>& results, bool collectionTargets,
                                          std::vector<RecognizedTargetResult>& out) {
    for (const ClassifyResult& result : results) {
        if (!result.recognized) continue;
        if (!collectionTargets) {
            out.push_back(handOn(result, result.model));
            continue;
        }
        // A camera far behind the target plane is no plausible view of it (NaN fails too).
        if (!(result.pose.get_translation()[2] >= -1.0f)) continue;
        out.push_back(handOn(result, collectionModel(result)));
    }
}

bool BaseClassification::classify(const std::shared_ptr<DatasetBase>& dataset, const KeyFrame& keyFrame,
                                  std::vector<RecognizedTargetResult>& out, const BaseLayer<unsigned char>& mask,
                                  int maxResults, const norvaso::sdk::ColorCameraFrameMetadata& metadata,
                                  FramePreProcessing preprocessing) {
    std::vector<ClassifyResult> results;
    // Whatever verification flagged counts, whether or not the classification finished.
    if (const auto collection = std::dynamic_pointer_cast<NVC>(dataset)) {
        classify(collection, keyFrame.getLevel(0).im, results, mask, maxResults, metadata, preprocessing);
        appendRecognized(results, true, out);
    } else if (const auto runtime = std::dynamic_pointer_cast<NVMTClassification>(dataset)) {
        classifyOrb(runtime, keyFrame, mask, maxResults, results, metadata, preprocessing);
        appendRecognized(results, false, out);
    }
    if (maxResults >= 0 && out.size() > static_cast<std::size_t>(maxResults)) out.resize(maxResults);
    return !out.empty();
}

void BaseClassification::classifyOrb(const std::shared_ptr<NVMTClassification>& dataset, const KeyFrame& keyFrame,
                                     const BaseLayer<unsigned char>& mask, int maxResults,
                                     std::vector<ClassifyResult>& results,
                                     const norvaso::sdk::ColorCameraFrameMetadata& metadata,
                                     FramePreProcessing preprocessing) {
    if (!dataset || !dataset->forest) return;
    const std::vector<InterestPoint>& points = keyFrame->interestPoints;
    const Layer<unsigned char>& descriptors = keyFrame->descriptors;
    const Level& level0 = keyFrame.getLevel(0);
    const Size imageSize{level0.im.width, level0.im.height};

    if (maxResults >= 2 && dataset->useHE) {
        if (const auto* forest = dynamic_cast<const RandomForestNVMT_HE*>(dataset->forest.get())) {
            classifyMultiTarget(*dataset, *forest, points, descriptors, level0.im,
                                preprocessing == FramePreProcessingFull, maxResults, results, metadata);
        }
        return;
    }
    const std::vector<float> votes = dataset->forest->classify(descriptors.data, descriptors.height, descriptors.width);
    const auto ranked = rankedVotes(votes);
    const std::size_t candidates = std::min(kSingleTargetCandidates, ranked.size());
    for (std::size_t c = 0; c < candidates; ++c) {
        const std::size_t index = ranked[c].second;
        // The forest may hold more images than the dataset has entries: look up by position.
        if (index >= dataset->entries.size()) continue;
        const NVCEntry& entry = dataset->entries[index];
        results.emplace_back();
        if (entry.model->targetType != 0) {
            verifyCylinder(results, entry, imageSize, points, descriptors, noMask(), metadata, maxResults);
        } else {
            ClassifyResult& result = results.back();
            int matchCount = 0;
            result.recognized = verifySpatiallyH(result, entry.keypoints, entry.descriptors, points, descriptors,
                                                 Size{entry.model->width, entry.model->height}, imageSize,
                                                 matchCount, 0, 0, mask, metadata, maxResults);
        }
        // A cylinder's accepted poses are appended after the candidate's placeholder.
        if (results.back().recognized) {
            results.back().model = entry.model;
            return;
        }
    }
}

}  // namespace ostrel
