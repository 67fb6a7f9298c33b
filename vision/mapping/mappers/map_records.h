#pragma once

// What the key-frame mappers (Travimo, EPTravimo) write into a map and read out of it alike:
// the measurement of a feature, the first map of an initialisation result, and the snapshot of
// the map they cache for their trackers.
//
// Plain functions; each takes the map's writer or reader itself, so the caller must hold
// neither.

#include <utility>
#include <vector>

#include <TooN/TooN.h>

#include "vision/base/layer.h"
#include "vision/map/container/map.h"
#include "vision/map/measurement.h"
#include "vision/mapping/cached_map_info.h"

namespace ostrel {

// A pixel position as a key: a measurement and the feature it was made from share it exactly.
inline std::pair<float, float> positionKey(const TooN::Vector<2, float>& p) { return {p[0], p[1]}; }

class FeaturePoint;
struct InitResult;

// The measurement of a key frame's feature: level, position, descriptor and orientation.
Measurement featureMeasurement(const FeaturePoint& feature);

// Whether the key frame carries an external (platform) pose whose values are all finite: the
// platform-pose code treats any other as no external pose.
bool hasUsableExternalPose(const KeyFrame& keyFrame);

// The scale factors of a key frame's pyramid level (the nearest level for one outside the
// pyramid); 1 without levels or for factors that are not positive.
TooN::Vector<2, float> levelScaleFactors(const KeyFrame& keyFrame, int level);

// One row per feature of its first `bytes` descriptor bytes (a shorter descriptor leaves the
// rest of its row zero), as the matchers take them.
Layer<unsigned char> descriptorRows(const std::vector<const FeaturePoint*>& features, int bytes);

// Places an initialisation result into the map by its type: 0 two-view and 5 generic add both
// key frames, 3 and 4 (a stored map found again) add nothing, other types the first key frame
// only. Key frames already in the map are not added twice, and the trails' world points come in
// (measured in the key frames they were seen in) only with a newly added first key frame, so a
// result handed over a second time adds nothing. The result's key frames then take their scene
// depth from the points they measure; the map's scale is refreshed and the map marked good.
// A map it starts (every type but 3 and 4) becomes version 80 in the unified coordinate system.
void placeInitResult(Map& map, InitResult& result);

// The map's points that are not bad, their measurement counts and parallax, its key frames,
// counts and scales.
CachedMapInfo snapshotMapInfo(const Map& map);

}  // namespace ostrel
