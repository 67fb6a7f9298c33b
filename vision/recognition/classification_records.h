#pragma once

#include <TooN/se3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vision/base/interest_point.h"
#include "vision/recognition/model2d.h"

namespace ostrel {

// The working record of one candidate target during one classification; confined to the thread
// that classifies. Copies are member-wise: the model handle is shared (not deep-copied), name and
// keypoints are copied, `thumbnail` is copied as a pointer.
struct ClassifyResult {
    bool recognized = false;  // verification accepted the candidate
    // Run-time datasets: the target's own model once recognised. Collection targets: a fresh
    // model, filled when the result is handed on.
    Model2d model;
    std::string name;
    float score = 0.0f;  // collection targets: verified matches of the last verification
    // Collection targets: the reference keypoints in pixels, copied from the collection.
    std::vector<InterestPoint> keypoints;
    // Collection targets: the stored JPEG thumbnail inside the collection; not owned, valid while
    // the collection lives.
    const std::vector<std::uint8_t>* thumbnail = nullptr;
    std::int32_t width = -1;  // reference image, collection targets
    std::int32_t height = -1;
    std::int32_t physicalHeight = -1;
    TooN::SE3<float> pose;  // camera relative to the target; identity until posed
    std::uint32_t matchCount = 0;       // matches that entered the pose estimate
    std::uint32_t inlierCount = 0;      // inliers of the accepted pose
    std::uint32_t queryPointCount = 0;  // frame descriptors that were matched
};

// One recognised target as classification hands it to the recognizer service, which starts a
// tracker only for valid results.
struct RecognizedTargetResult {
    Model2d model;
    TooN::SE3<float> pose;  // camera relative to the target; identity by default
    bool valid = false;     // every result classification produces is valid
    std::int64_t recognitionRunTime = 0;
    std::uint32_t matches = 0;
    float inlierRatio = 0.0f;
    float matchesRatio = 0.0f;
};

}  // namespace ostrel
