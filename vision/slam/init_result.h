#pragma once

// The result of an initialiser or of a relocalisation, handed to a tracker's initTracking: the
// key frames the map starts from, the pose, what kind of initialisation produced it and the
// recognised target. A plain record.

#include <TooN/se3.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "vision/base/image.h"
#include "vision/recognition/model2d.h"

namespace ostrel {

class KeyFrame;
struct SlamTrail;

struct InitResult {
    // The first key frame; it carries the camera model and the external pose.
    std::shared_ptr<KeyFrame> keyFrame;
    std::shared_ptr<KeyFrame> secondKeyFrame;
    TooN::SE3<float> pose;
    // 0 two-view initialisation, 2 target-based, 3 and 4 a stored map found again, 5 generic
    // initialisation; other values instant.
    std::int32_t type = 0;
    std::int32_t targetWidth = 0;
    std::int32_t targetHeight = 0;
    // The recognised target's model, which holds the target's name.
    Model2d model;
    bool selected = true;
    std::int32_t targetIndex = 0;
    std::vector<std::uint8_t> thumbnail;
    bool firstInitialization = false;
    // The descriptor initialiser's trails; they go with the result.
    std::vector<std::shared_ptr<SlamTrail>> trails;
    // The picture a found map's pose was found on (the relocaliser's copy of that frame's level
    // 0); empty otherwise.
    std::shared_ptr<const Image<unsigned char>> foundOn;
};

}  // namespace ostrel
