#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vision/base/image.h"
#include "vision/base/interest_point.h"
#include "vision/compute/features/keypoints/vexholm_keypoint_detector_config.h"

namespace ostrel {

// One pyramid level of the keypoint detector. The layer itself is the level's response map: per
// pixel, the smaller eigenvalue of the gradient structure tensor summed over a disc.
class VexholmKeypointDetectorLayer : public Layer<double> {
public:
    VexholmKeypointDetectorLayer();
    ~VexholmKeypointDetectorLayer() override = default;
    VexholmKeypointDetectorLayer(const VexholmKeypointDetectorLayer&) = default;
    VexholmKeypointDetectorLayer& operator=(const VexholmKeypointDetectorLayer&) = default;

    // The candidates of `image` under `layerConfig` (the layer's own configuration when null),
    // strongest first: local maxima of the response map at least `minResponse` strong, those
    // at or below `refineThreshold` re-examined for edges, thinned by `minDistance`. Keeps a
    // shallow copy of the image for later lookups.
    void getKeypoints(const Image<unsigned char>& image, std::vector<InterestPoint>& candidates,
                      const VexholmKeypointDetectorLayerConfig* layerConfig);

    // Reshapes the layer to the image and fills its response map; pixels closer than r + 1 to a
    // border stay 0.
    void calcKeypointDetectorResponses(const Image<unsigned char>& image, int radius);

    // Up to `maxKeypoints` of the sorted candidates spread over a grid: a first pass takes at
    // most `firstPassPerCell` per cell, a second pass fills up to `secondPassPerCell`. When
    // given, `selectedFlags` receives one byte per candidate (1: selected) and `fullCells` one
    // byte per cell, column-major (1: the cell reached `secondPassPerCell`).
    void selectBestKeypoints(const std::vector<InterestPoint>& candidates, std::vector<InterestPoint>& selected,
                             const VexholmKeypointDetectorLayerConfig& layerConfig,
                             std::vector<unsigned char>* selectedFlags, std::vector<unsigned char>* fullCells) const;

    // The response at a point given on pyramid level `level`, re-examined when weak; 0 outside
    // the map's inner area. Valid while the layer keeps its image.
    double lookupResponseAndRefine(int x, int y, int level) const;

    // `response` unchanged when the strong gradients of the disc around (x, y) point in at
    // least two clearly different directions, -1 when they are nearly parallel (an edge), 0 when
    // they are too weak or (x, y) is too close to the border.
    double refineLowResponseAt(const Image<unsigned char>& image, double response, int radius, int x, int y) const;

    // 2 x (kernel applied to the 5 x 5 window centred on (x, y)) / 12.
    double calcDiscResponseAt(const Image<unsigned char>& image, int x, int y, const std::array<float, 25>& kernel) const;

    // Display colours of a response against a maximum, and the response map drawn with them
    // (red << 16 | green << 8 | blue); a negative maximum takes the map's largest response.
    static void getColorForResponse(double response, double maxResponse, int& red, int& green, int& blue);
    void getResponseMap(Image<int>& image, double maxResponse) const;

    VexholmKeypointDetectorLayerConfig config;        // the base values
    VexholmKeypointDetectorLayerConfig activeConfig;  // of the current detection
    // Oriented 5 x 5 kernels, row-major: vertical, diagonal, horizontal, anti-diagonal.
    std::array<std::array<float, 25>, 4> kernels;
    std::int32_t level = 0;
    Image<unsigned char> image;  // the level image detected on
    double diagonalWeight = 0.7071067811865475;
};

}  // namespace ostrel
