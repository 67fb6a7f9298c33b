#pragma once

#include <TooN/se3.h>

#include <memory>
#include <optional>

#include "vision/base/layer_views.h"
#include "vision/map/key_frame.h"
#include "vision/slam/localization/result_3d.h"

namespace ostrel {

class MapCollection;

// Relocalises a camera key frame against a map collection: which map the frame shows and where
// the camera is in it. The recognizer service owns one and calls it from its pool task.
//
// This build finds nothing: localize answers "not found" without looking at its arguments.
// The operations are virtual so that a relocaliser proper, or a test's, takes its place.
class Localizer {
public:
    explicit Localizer(bool lowPower) { (void)lowPower; }
    virtual ~Localizer() = default;
    Localizer(const Localizer&) = delete;
    Localizer& operator=(const Localizer&) = delete;

    // Takes the configuration for low power on or off (nothing to take in this build).
    virtual void setLowPowerMode(bool lowPower) { (void)lowPower; }

    // The key frame's feature points (those outside the tracked regions of `mask`, a view in
    // level-0 coordinates; every point when it is empty) against the collection's maps.
    // `extended` is the dataset's extended-tracking property; `prior`, when given, a
    // camera-from-world pose near which to search. Not found: `found` false, map index -1 when
    // no map was chosen.
    virtual Result3D localize(const KeyFrame& keyFrame, const std::shared_ptr<MapCollection>& collection,
                              const ScaledSubImage<unsigned char>& mask, bool extended,
                              const std::optional<TooN::SE3<float>>& prior);
};

}  // namespace ostrel
