#pragma once

#include <array>
#include <vector>

#include "sdk/foundation/value_types.h"
#include "vision/base/level.h"
#include "vision/service/track_mode.h"

namespace ostrel {

// One dataset of the engine's tracker map as the feature choice sees it: its track mode and
// what its active trackers are.
struct OrbTrackedDataset {
    TrackMode mode = TrackModeUnset;
    bool anyActive = false;
    bool anyActiveExtended = false;
    bool anyActiveFirstRun = false;
};

// What the engine knows when it chooses how features are detected on a key frame.
struct OrbPointsInputs {
    bool lowPower = false;
    bool hdTracking = false;
    // Some tracker of the engine is a hybrid (model-edge) tracker.
    bool hybrid = false;
    // The track modes of the datasets with an initializer, in ascending dataset id.
    std::vector<TrackMode> initializerModes;
    // The datasets of the tracker map, in ascending id; the map itself may hold entries
    // without trackers.
    std::vector<OrbTrackedDataset> trackedDatasets;
    // Some active target needs colour-invariant images.
    bool colorInvariant = false;
    // The painted tracking mask's rectangle (x, y, width, height) and the level-0 size.
    norvaso::sdk::Rectangle<int> maskRectangle;
    int level0Width = 0;
    int level0Height = 0;
};

// How features are detected on one key frame.
struct OrbPointsChoice {
    enum class Path {
        kNothing,      // no tracker, no initializer: the key frame keeps level 0 only
        kPyramidOnly,  // the pyramid, no features (2-D trackers search patches themselves)
        kDescriptors,  // ORB points and descriptors over the pyramid
        kHybrid,       // ORB points with gradient pairs, for hybrid trackers
    };
    Path path = Path::kNothing;
    SubSampling subsampling = SubSampling::Half;
    int budget = 700;  // points over all levels
    int levels = 6;    // the detector's suppression radius, per the tracked kind of map
    // Per-level budget code: 0 takes the engine's own adaptive list, otherwise four copies.
    int code = 0;
    // Detection limited to the area outside the 2-D trackers' mask.
    bool maskMode = true;
    bool descriptorsNeeded = false;
    // Share of level 0 the mask rectangle covers, for HD tracking; -1 when not used.
    double minimumCoverage = -1.0;
    // Build the colour-invariant pyramid as well.
    bool colorInvariantPyramid = false;

    bool operator==(const OrbPointsChoice&) const = default;
};

// The engine's choice of feature detection for one key frame, from its initializers (their
// modes, a later dataset overriding an earlier one) and its trackers. A plain function of its
// inputs.
OrbPointsChoice chooseOrbPoints(const OrbPointsInputs& inputs);

}  // namespace ostrel
