#pragma once

#include <TooN/TooN.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/base/shared_wrapper.h"

namespace ostrel {

// A flag that one thread may rewrite while another reads it: atomic, yet copied and assigned
// with the record it belongs to like a plain bool.
class SharedFlag {
public:
    SharedFlag(bool value = false) : value_(value) {}  // NOLINT: reads as the bool it stands for
    SharedFlag(const SharedFlag& other) : value_(other) {}
    SharedFlag& operator=(const SharedFlag& other) { return *this = static_cast<bool>(other); }
    SharedFlag& operator=(bool value) {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator bool() const { return value_.load(std::memory_order_relaxed); }  // NOLINT

private:
    std::atomic<bool> value_;
};

// What is known of one planar or cylindrical image target: its reference keypoints and image,
// sizes and the flags of its dataset. Filled once by whoever builds the target; after it has been
// handed to a tracker only `extended` and `colorInvariant` are written: the recognizer's worker
// sets them on the record of each target it recognises, which may be the one a running tracker
// reads on the step thread, so these two are atomic. The rest is not locked.
struct Model2dData {
    // Reference keypoints: normalised target position in coordsNormed, reference-image pixels in
    // coordsPixel.
    std::vector<InterestPoint> cornerPoints;
    // The same normalised positions as homogeneous points (x, y, 1), one per corner point.
    std::vector<TooN::Vector<3, float>> points;
    std::int32_t width = -1;   // reference image, pixels
    std::int32_t height = -1;  // reference image, pixels
    SharedFlag extended = false;
    SharedFlag colorInvariant = false;
    std::int32_t physicalHeight = -1;  // -1: not given
    std::string name;
    std::vector<std::uint8_t> thumbnail;  // JPEG bytes, when the target description has them
    std::array<std::uint64_t, 3> auxiliaryValues = {0, 0, 0};  // carried along, never interpreted
    std::int32_t targetType = 0;       // 0 planar, 1 cylinder
    double baseCircumference = 1.0;    // cylinder, normalised units
    double topCircumference = 1.0;     // cylinder, normalised units
    Layer<unsigned char> image;        // grey reference image
    Layer<unsigned char> secondImage;  // transparency mask of `image`; empty when there is none
};

// Handle of a target model: copies share one Model2dData, which is never null; a default handle
// holds a fresh default record.
class Model2d : public SharedWrapper<Model2dData> {
public:
    Model2d() : SharedWrapper(std::make_shared<Model2dData>()) {}
    virtual ~Model2d() = default;
    // Copy only: a moved-from handle would hold no record.
    Model2d(const Model2d&) = default;
    Model2d& operator=(const Model2d&) = default;

    // Empties the shared record's corner points (every handle sees it); `points` and the other
    // fields stay.
    void deleteCornerPoints();
};

// The normalised target position of reference-image pixel `pixel` for a width x height target:
// the longer side spans [-0.5, 0.5] and the target centre is the origin. Each quotient (pixel /
// longer side, and the aspect ratio in the offset) is taken in double and rounded to float; the
// offset is subtracted in float. Width and height must be positive.
TooN::Vector<2, float> normalisedTargetPosition(const TooN::Vector<2, float>& pixel, int width, int height);

}  // namespace ostrel
