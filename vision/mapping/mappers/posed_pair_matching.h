#pragma once

// Feature matching between two key frames whose poses are both known (the platform's poses):
// a feature of one is matched only among the features of the other that lie near its epipolar
// line, so the descriptor test compares a handful of candidates instead of every feature, and
// the matches it keeps are already consistent with the poses. The triangulation test that
// follows turns a match into a point at the poses' scale.
//
// Plain functions; no state. Both key frames' camera-from-world poses and camera models are
// read as they are.

#include <optional>
#include <vector>

#include <TooN/TooN.h>

#include "vision/map/key_frame.h"

namespace ostrel {

struct PosedMatchSettings {
    // Largest distance of a candidate from the epipolar line, level-0 pixels of the second key
    // frame, times the candidate's level scale.
    float epipolarPixels = 2.0f;
    // Hamming distance (inclusive) and ratio to the second best candidate (inclusive).
    float maxDistance = 64.0f;
    float ratio = 0.8f;
    // Triangulation: both reprojection errors within this many pixels times the feature's level
    // scale, and a parallax of at least this many degrees.
    double reprojectionPixels = 2.0;
    double minParallaxDegrees = 1.0;
};

struct PosedMatch {
    int first = -1;   // index into the first key frame's featurePoints
    int second = -1;  // index into the second key frame's featurePoints
    float distance = 0.0f;
};

// The matches of the first key frame's features (those not marked in `skipFirst`, when given,
// indexed like featurePoints) among the second's epipolar candidates, by descriptor distance with
// the ratio test; in order of distance, each feature of either side in at most one match.
// Features without a descriptor of the first feature's length take no part.
std::vector<PosedMatch> matchPosedPair(const KeyFrame& first, const KeyFrame& second,
                                       const PosedMatchSettings& settings, const std::vector<bool>* skipFirst = nullptr);

// The point of a match, triangulated (midpoint) with both poses: nothing when it lies behind a
// camera, reprojects beyond the settings' limit in either key frame, or shows less parallax than
// the minimum. `parallax`, when given, receives the parallax in degrees of a kept point.
std::optional<TooN::Vector<3, double>> triangulatePosedMatch(const KeyFrame& first, const KeyFrame& second,
                                                              const PosedMatch& match,
                                                              const PosedMatchSettings& settings,
                                                              double* parallax = nullptr);

// Whether `point` projects within the settings' limit (times the feature's level scale) of
// feature `feature` of the key frame.
bool reprojectsOnFeature(const KeyFrame& keyFrame, int feature, const TooN::Vector<3, double>& point,
                         const PosedMatchSettings& settings);

}  // namespace ostrel
