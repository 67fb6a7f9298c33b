#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vision/base/image.h"
#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/base/level.h"
#include "vision/base/serializable.h"
#include "vision/compute/camera/camera_model.h"

namespace ostrel {

class KeyFrame;

// The shared data record of a key frame (see KeyFrame): one camera frame made ready for the
// vision engine. It has no lock: a record that a map holds is written under the map's writer
// access, one still private to a thread needs none.
//
// Copy assignment copies member by member: numbers and poses by value; the two pyramids level by
// level (pixels copied into levels the destination already has, shared by levels it gains); the
// camera model by its own assignment; the point, row-table, feature-point (shared points) and
// gradient vectors by vector assignment; the descriptor, depth and colour layers take the source's
// geometry and share its pixels. Copy construction shares every layer's pixels.
//
// Stored form (entries in this order): "camFromWorld", "fixed", "sceneDepthMean",
// "sceneDepthSigma", "sceneDepthMedian", "levels" (only level 0 keeps its image "im"),
// "cameraModel", "frameId". Nothing else is stored; a loaded record has the defaults of the rest.
// Reading takes every key as optional (an absent one keeps its field) and removes the keys it
// read.
class KeyFrameData : public Serializable {
public:
    KeyFrameData();
    ~KeyFrameData() override;
    KeyFrameData(const KeyFrameData&);
    KeyFrameData& operator=(const KeyFrameData&);

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

    // Maps world coordinates into this key frame's camera coordinates.
    TooN::SE3<float> camFromWorld;
    // Held constant by bundle adjustment.
    bool fixed = false;
    // Depth statistics of the key frame's measured points.
    double sceneDepthMean = 1.0;
    double sceneDepthSigma = 1.0;
    float sceneDepthMedian = 1.0f;
    // The grey image pyramid; level 0 is the full-resolution grey image.
    std::vector<Level> levels;
    CameraModel_<float> cameraModel;
    // The camera frame's identifier (not the handle's index).
    std::int32_t frameId = -1;
    // Detected keypoints of all levels, in detection order.
    std::vector<InterestPoint> interestPoints;
    // Row i is the descriptor of interest point i; the width is the descriptor length in bytes.
    Layer<unsigned char> descriptors;
    // Row table over featurePoints: per image row, the first point not above it.
    std::vector<std::int32_t> lookUpTable;
    // The interest points with their descriptors, sorted by image row.
    std::vector<std::shared_ptr<FeaturePoint>> featurePoints;
    // One float per pixel of an RGB-D frame; width 0 when the frame has none.
    Layer<float> depthImage;
    // The frame's RGB picture, when recognition needs one.
    Image<unsigned char> colorImage;
    // A second pyramid over a colour-invariant level-0 image.
    std::vector<Level> colorInvariantLevels;
    // Per pyramid level, its two gradient images.
    std::vector<std::pair<Layer<short>, Layer<short>>> gradientLevels;
    // x: level-0 width over the camera frame's width; y: max(level-0 width / 640, 1).
    TooN::Vector<2, float> imageScaleFactors = TooN::makeVector(1.0f, 1.0f);
    // externalPose holds the pose the platform gave with the frame.
    bool externalPoseValid = false;
    TooN::SE3<float> externalPose;
    // Capture time in units of 1 / timescale seconds.
    std::int64_t timestamp = 0;
    std::int32_t timescale = 1;

private:
    friend class KeyFrame;

    // Reached through KeyFrame's two accessors only.
    TooN::SE3<float> initialTargetOrientation;
};

}  // namespace ostrel
