#pragma once

// The mug's whole path (hybrid_mug_sequence_testing.h) as a user meets it, in changing light, and
// what a tracker makes of it frame by frame: how many frames it reports tracked, how many of those
// are within 1 % of the mug's size and within 10 pixels, how many are wrong (more than 5 % or 20
// pixels off) and how many are reported while nothing of the mug is in the picture. A stand-in
// for the engine starts a tracker at the true pose of a frame that shows some of the mug, and
// starts it again there after it gave up.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vision/imagetracking/tracker_base.h"
#include "vision/objecttracking/tracking/hybrid_mug_sequence_testing.h"
#include "vision/slam/init_result.h"

namespace ostrel::testing {

// The light of frame i: full at first; from frame kMugDimFrom of the turn it dims step by step to
// an eighth while a band of light crosses the picture (its centre at `centre` of the width, the
// band brightening by up to 45 % of `level`, see dimmedKeyFrame); the board is seen in full light
// with the band gone to the left, and on the rest of the path the band crosses back.
inline constexpr int kMugDimFrom = 6;
struct MugLight {
    float level = 1.0f, centre = 0.0f;
};
inline MugLight mugLight(int i) {
    MugLight light;
    if (i >= kMugDimFrom && i < kMugBoardFrom) light.level = std::max(0.12f, 1.0f - 0.05f * static_cast<float>(i - kMugDimFrom + 1));
    light.centre = i < kMugFrames ? 1.2f - 1.4f * static_cast<float>(i) / static_cast<float>(kMugBoardFrom)
                                  : -0.2f + 1.4f * static_cast<float>(i - kMugFrames) /
                                                static_cast<float>(kMugPathFrames - kMugFrames);
    return light;
}

// Frame i of the whole path as the tracker's key frame, in its light, with sensor noise.
inline KeyFrame mugPathKeyFrame(const MugMaterial& material, int i) {
    const MugLight light = mugLight(i);
    return dimmedKeyFrame(material.pathFile(i), light.level, light.centre, static_cast<std::uint32_t>(i));
}

// The pose a target state reports (its first matrix, column-major: the object in the camera).
inline TooN::SE3<float> mugReportedPose(const TargetState& state) {
    TooN::Matrix<3, 3, float> R;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R(r, c) = state.targetMatrix[static_cast<std::size_t>(4 * c + r)];
    return TooN::SE3<float>(TooN::SO3<float>(R),
                            sequenceVector(state.targetMatrix[12], state.targetMatrix[13], state.targetMatrix[14]));
}

struct MugPathCounts {
    int frames = 0, tracked = 0, withinOnePercent = 0, withinTenPixels = 0, wrong = 0, outOfView = 0;
    double shareSum = 0.0;  // of the tracked frames' errors
    float worst = 0.0f;
    std::string wrongFrames;

    void add(int frame, float share, float pixels, MugVisibility visible) {
        ++tracked;
        shareSum += share;
        worst = std::max(worst, share);
        withinOnePercent += share < 0.01f ? 1 : 0;
        withinTenPixels += pixels < 10.0f ? 1 : 0;
        outOfView += visible == MugVisibility::None ? 1 : 0;
        if (share > 0.05f || pixels > 20.0f) {
            ++wrong;
            char text[64];
            std::snprintf(text, sizeof text, " %d (%.1f %%, %.0f px)", frame, 100.0 * share, pixels);
            wrongFrames += text;
        }
    }
    double meanShare() const { return tracked > 0 ? shareSum / tracked : 0.0; }
    // At most `percent` % of the tracked frames wrong.
    bool wrongWithin(int percent) const { return 100 * wrong <= percent * tracked; }
    std::string row(const std::string& name) const {
        char text[256];
        std::snprintf(text, sizeof text, "| %-30s | %6d | %7d | %9d | %10d | %5d | %11d | %6.2f %% | %6.1f %% |",
                      name.c_str(), frames, tracked, withinOnePercent, withinTenPixels, wrong, outOfView,
                      100.0 * meanShare(), 100.0 * worst);
        return text;
    }
    static std::string header() {
        return "| tracker                        | frames | tracked | within 1% | within 10px | wrong | out of view |   mean   |  worst   |";
    }
};

// Consecutive frames a run follows; each window starts without a tracker.
struct MugWindow {
    int first, last;
};

// The whole path as one window when NORVASO_MUG_FULL_PATH is set (a Release run), otherwise the
// frames that show each stage in a few: the slow turn into the failing light, the light at its
// dimmest, the board covering and uncovering the mug, the fast swing's peak, the mug leaving the
// picture and coming back into it.
inline std::vector<MugWindow> mugPathWindows() {
    if (const char* full = std::getenv("NORVASO_MUG_FULL_PATH"); full != nullptr && *full != '\0' && *full != '0')
        return {{0, kMugPathFrames - 1}};
    return {{0, 6},
            {kMugBoardFrom - 5, kMugBoardFrom - 1},
            {kMugHiddenFrom - 1, kMugUncoveredFrom},
            {kMugFastFrom + 2, kMugFastFrom + 6},
            {kMugGoneFrom - 4, kMugGoneFrom},
            {kMugPathFrames - 9, kMugPathFrames - 3}};
}

// Follows the windows with trackers `make` gives: one is started (initTracking of type 3 at the
// true pose, with the frame as its key frame) on a frame that shows some of the mug when there is
// none, runs every frame, and is dropped when it gives up (its run returns false) or, with
// `dropWhenLost`, as soon as a frame is not reported tracked (the template trackers, which
// otherwise go on from the identity). `key` gives a frame's key frame (read once per frame when
// several runs share a cache).
inline MugPathCounts followMugPath(const MugMaterial& material, const std::vector<MugWindow>& windows,
                                   const std::function<std::unique_ptr<TrackerBase>()>& make, bool dropWhenLost,
                                   const std::function<KeyFrame(int)>& key) {
    MugPathCounts counts;
    for (const MugWindow& window : windows) {
        std::unique_ptr<TrackerBase> tracker;
        for (int i = window.first; i <= window.last; ++i) {
            ++counts.frames;
            KeyFrame keyFrame = key(i);
            const TooN::SE3<float> truth = mugSequenceFrame(material.mug, i).pose;
            const MugVisibility visible = mugVisibility(material.mug, i);
            if (tracker == nullptr && visible != MugVisibility::None) {
                tracker = make();
                tracker->init(640, 480, sequenceMetadata());
                InitResult result;
                result.type = 3;
                result.pose = truth;
                result.keyFrame = std::make_shared<KeyFrame>(keyFrame);
                result.secondKeyFrame = result.keyFrame;
                tracker->initTracking(result);
            }
            if (tracker == nullptr) continue;
            tracker->prepareForNextFrame(Layer<unsigned char>());
            const bool active = tracker->run(keyFrame);
            const TargetState& state = tracker->getTargetState();
            if (state.isTracked) {
                const auto [share, pixels] = mugPoseError(material.mug, mugReportedPose(state), truth);
                counts.add(i, share, pixels, visible);
            }
            if (!active || (dropWhenLost && !state.isTracked)) tracker.reset();
        }
    }
    return counts;
}

}  // namespace ostrel::testing
