#include "vision/compute/features/keypoints/vexholm_keypoint_detector.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/kernels/image_scaling.h"

namespace ostrel {

namespace {

void smoothInPlace(Image<unsigned char>& image) {
    cmp::ComputeEngine::get_instance()->gaussian(image, image, 0, 0, 0, 0);
}

}  // namespace

VexholmKeypointDetector::VexholmKeypointDetector(const VexholmKeypointDetectorConfig& configuration)
    : config(configuration) {
    config.updateLayerConfigsFromBaseConfig(VexholmKeypointDetectorLayerConfig{});
}

void VexholmKeypointDetector::getKeypoints(const Image<unsigned char>& image, std::vector<InterestPoint>& keypoints,
                                           const VexholmKeypointDetectorConfig* detectionConfig, bool smooth) {
    const VexholmKeypointDetectorConfig used = detectionConfig != nullptr ? *detectionConfig : config;
    lastConfig = used;
    keypoints.clear();
    layers.clear();
    selected.clear();
    maxResponse = 0.0;
    const int levels = used.levels;
    if (levels < 1 || used.layerConfigs.size() < static_cast<std::size_t>(levels)) return;

    Image<unsigned char> working = image.subImage(0, 0, image.width, image.height, 1);
    if (smooth) smoothInPlace(working);
    for (int i = 0; i < levels; ++i) {
        const VexholmKeypointDetectorLayerConfig& layerConfig = used.layerConfigs[static_cast<std::size_t>(i)];
        VexholmKeypointDetectorLayer layer;
        layer.level = i;
        std::vector<InterestPoint> candidates;
        layer.getKeypoints(working, candidates, &layerConfig);
        if (!candidates.empty()) maxResponse = std::max(maxResponse, candidates.front().response);
        std::vector<InterestPoint> selection;
        layer.selectBestKeypoints(candidates, selection, layerConfig, nullptr, nullptr);
        selected.push_back(std::move(selection));
        layers.push_back(std::move(layer));
        if (i + 1 < levels) {
            Image<unsigned char> next;
            scaleImage(working, next, working.width / 2, working.height / 2);
            if (smooth) smoothInPlace(next);
            working = next;
        }
    }

    std::set<std::pair<float, float>> positions;
    for (int j = 0; j < levels; ++j) {
        for (InterestPoint point : selected[static_cast<std::size_t>(j)]) {
            const int x = static_cast<int>(point.coordsPixel[0]), y = static_cast<int>(point.coordsPixel[1]);
            for (int k = 0; k < 5; ++k) {
                if (k == j) point.responses[static_cast<std::size_t>(k)] = static_cast<float>(point.response);
                else if (k < levels)
                    point.responses[static_cast<std::size_t>(k)] =
                        static_cast<float>(layers[static_cast<std::size_t>(k)].lookupResponseAndRefine(x, y, j));
            }
            if (j > 0) {
                const float scale = std::ldexp(1.0f, j);
                point.coordsPixel *= scale;
                point.size *= scale;
            }
            if (positions.emplace(point.coordsPixel[0], point.coordsPixel[1]).second) keypoints.push_back(point);
        }
    }
}

}  // namespace ostrel
