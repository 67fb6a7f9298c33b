#pragma once

// One plane an instant tracker reports while it tracks, made from a plane entry of the frame
// (tracking_state_entries.h) and the frame's rendering parameters. A plane is the same plane
// in every frame that reports its unique id, whatever else changed: the tracker's
// KnownTargetCoordinator finds it again by operator== and places new ones by operator<. Render
// thread only, no locking.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/plugins/instant_location.h"
#include "sdk/plugins/instant_target.h"

namespace norvaso::universal_sdk {

class PlaneInternal : public InstantLocation<sdk::Plane> {
public:
    // The entry's 32-bit id is sign-extended.
    PlaneInternal(const PlaneState& state, sdk::CameraRenderingParameters renderingParameters);
    PlaneInternal(const PlaneInternal&) = default;
    PlaneInternal& operator=(const PlaneInternal&) = default;

    std::int64_t getUniqueId() const override { return uniqueId_; }
    int getPlaneType() const override { return planeType_; }
    float getConfidence() const override { return confidence_; }
    const std::array<float, 2>& getExtentX() const override { return extentX_; }
    const std::array<float, 2>& getExtentY() const override { return extentY_; }
    const std::vector<sdk::Point<float>>& getConvexHull() const override { return convexHull_; }
    std::unique_ptr<RecognizedLocation> clone() const override {
        return std::make_unique<PlaneInternal>(*this);
    }

    // Takes the newer observation's matrices, rendering parameters, type and confidence, and,
    // unless `newer` is this plane, its extents and hull. Id and flag stay.
    void updateTrackingData(const PlaneInternal& newer);

    // The same plane: equal unique ids.
    bool operator==(const PlaneInternal& other) const { return uniqueId_ == other.uniqueId_; }
    bool operator<(const PlaneInternal& other) const { return uniqueId_ < other.uniqueId_; }

private:
    std::int64_t uniqueId_;
    std::int32_t planeType_;
    float confidence_;
    std::array<float, 2> extentX_;
    std::array<float, 2> extentY_;
    std::vector<sdk::Point<float>> convexHull_;
};

}  // namespace norvaso::universal_sdk
