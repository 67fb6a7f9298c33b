#pragma once

// The initialisers on the POV-Ray room (testdata/slam): the sequences they run on, a run of the
// descriptor initialiser as the engine drives it, and its result against the truth.

#include <TooN/se3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <cmath>
#include <vector>

#include "vision/config/statistics/internal_stats.h"
#include "vision/slam/tracking/slam_descriptor_initializer.h"
#include "vision/slam/tracking/slam_tracking_testing.h"

namespace ostrel::testing {

// Interest points per frame the initialisers get.
constexpr int kInitializerFeatures = 1000;

// The sideways pan past the table (non-planar), shared with the tracker's sequence tests.
inline const RoomSequence& initializerPan() { return roomPath("pan", 120); }
// The frames a descriptor initialiser can read before its frame limit: the first, then kMaxFrames.
constexpr int kInitializerFrames = SlamDescriptorInitializer::kMaxFrames + 1;
// The approach to the cat poster on the back wall: the whole view is the wall's plane.
inline const RoomSequence& initializerPoster() { return roomPath("poster", 40, kInitializerFrames); }
// A pan on the spot, 3 degrees per frame: a pure rotation.
inline const RoomSequence& initializerSweep() { return roomPath("sweep", 120, kInitializerFrames); }

inline float projectedX(const CameraModel_<float>& camera, const TooN::Vector<3, float>& c) {
    return camera.focalLength[0] * c[0] / c[2] + camera.projCenter[0];
}

struct InitializerRun {
    int outcome = 0;
    int frames = 0;       // frames processed after the first
    int secondFrame = -1; // the frame of the success
    bool usedHomography = false;
    int attempts = 0;
    InitResult result;
    // A statistics pass after every frame (one frame entry each), and what the last pass left in
    // the shared start and end points and status lines.
    std::shared_ptr<InternalStats> stats = std::make_shared<InternalStats>();
    std::vector<stats::Point_2d> startPoints, endPoints;
    std::string userMessage, localizerMessage;
};

// Frames 0, 1, ... of `room` into a descriptor initialiser until it ends or the frames run out.
inline InitializerRun runDescriptorInitializer(const RoomSequence& room, bool sequential) {
    InitializerRun run;
    SlamDescriptorInitializer initializer("two-view", sequential);
    long long stamp = 0;
    for (int i = 0; i < static_cast<int>(room.frames.size()); ++i) {
        KeyFrame frame = trackerFrame(room, i, ++stamp, kInitializerFeatures);
        run.outcome = initializer.process(frame, i);
        run.stats->frameData.emplace_back();
        initializer.updateInternalStats(*run.stats);
        if (i > 0) ++run.frames;
        if (run.outcome == Initializer::kSucceeded) {
            run.secondFrame = i;
            break;
        }
        if (run.outcome == Initializer::kFailed) break;
    }
    run.usedHomography = initializer.usedHomography();
    run.attempts = initializer.attempts();
    run.result = initializer.getResult();
    run.startPoints = stats::TargetStats_3d::_initStartPoints;
    run.endPoints = stats::TargetStats_3d::_initEndPoints;
    run.userMessage = stats::FrameDataEntry::_userMessage;
    run.localizerMessage = stats::FrameDataEntry::_localizerMessage;
    return run;
}

// The run of runDescriptorInitializer on `room` in either mode, made once per process: the runs
// are deterministic, and a run of the pan takes a minute under the sanitizers.
inline const InitializerRun& descriptorRun(const RoomSequence& room, bool sequential) {
    static std::map<std::pair<const RoomSequence*, bool>, InitializerRun> runs;
    auto it = runs.find({&room, sequential});
    if (it == runs.end()) it = runs.emplace(std::make_pair(&room, sequential), runDescriptorInitializer(room, sequential)).first;
    return it->second;
}

// The relative pose of frame `second` to frame 0 against the result's, up to scale: the
// distance between the unit translation directions and the rotation angle between them
// (radians).
struct RelativePoseError {
    double translation = 0.0;
    double rotation = 0.0;
};

inline TooN::SE3<float> trueRelativePose(const RoomSequence& room, int second) {
    return room.poses[static_cast<std::size_t>(second)] * room.poses[0].inverse();
}

inline RelativePoseError relativePoseError(const InitResult& result, const RoomSequence& room, int second) {
    const TooN::SE3<float> truth = trueRelativePose(room, second);
    const TooN::SE3<float>& estimate = result.pose;
    RelativePoseError error;
    TooN::Vector<3, float> a = estimate.get_translation(), b = truth.get_translation();
    a /= std::sqrt(a * a);
    b /= std::sqrt(b * b);
    const TooN::Vector<3, float> d = a - b;
    error.translation = std::sqrt(static_cast<double>(d * d));
    error.rotation = rotationErrorDegrees(estimate, truth) * M_PI / 180.0;
    return error;
}

inline int worldPointCount(const InitResult& result) {
    return static_cast<int>(std::count_if(result.trails.begin(), result.trails.end(),
                                          [](const auto& trail) { return trail->worldPoint.has_value(); }));
}

// The median, over the triangulated trails, of the relative depth error in the first view,
// against the true cameras' triangulation of the same pixels; the result is brought to the
// truth's scale through the translation lengths.
inline double medianPointDepthError(const InitResult& result, const RoomSequence& room, int second) {
    const TooN::SE3<float> truth = trueRelativePose(room, second);
    const double scale = std::sqrt(static_cast<double>(truth.get_translation() * truth.get_translation())) /
                         std::sqrt(static_cast<double>(result.pose.get_translation() * result.pose.get_translation()));
    KeyFrame first = roomKeyFrame(room, 0, 10), other = roomKeyFrame(room, second, 10);
    first.setCamFromWorld(TooN::SE3<float>());
    other.setCamFromWorld(truth);
    std::vector<double> errors;
    for (const auto& trail : result.trails) {
        if (!trail->worldPoint) continue;
        const auto X = triangulate(room.camera, first,
                                   TooN::makeVector(static_cast<float>(trail->firstPixel.x), static_cast<float>(trail->firstPixel.y)),
                                   other,
                                   TooN::makeVector(static_cast<float>(trail->currentPixel.x),
                                                    static_cast<float>(trail->currentPixel.y)));
        if (!X || !((*X)[2] > 0.0)) continue;
        errors.push_back(std::fabs(scale * (*trail->worldPoint)[2] - (*X)[2]) / (*X)[2]);
    }
    if (errors.empty()) return 1.0;
    auto middle = errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2);
    std::nth_element(errors.begin(), middle, errors.end());
    return *middle;
}

// The cat poster of the back wall (2.1 x 1.4, centred on (1.85, -1.7, 3.97), facing the room) as
// an image target: its frame has the poster on the plane z = 1, centred, in units of its longer
// side.
struct PosterTarget {
    static constexpr float kLonger = 2.1f;
    TooN::Vector<3, float> centre = TooN::makeVector(1.85f, -1.7f, 3.97f);
    TooN::SE3<float> camFromTarget;

    TooN::Vector<3, float> worldOf(const TooN::Vector<3, float>& X) const {
        return centre + kLonger * TooN::makeVector(X[0], X[1], X[2] - 1.0f);
    }
};

inline PosterTarget posterTarget(const RoomSequence& room, int frame) {
    PosterTarget target;
    const TooN::SE3<float>& camFromWorld = room.poses[static_cast<std::size_t>(frame)];
    const TooN::Vector<3, float> origin = target.centre - TooN::makeVector(0.0f, 0.0f, PosterTarget::kLonger);
    target.camFromTarget = TooN::SE3<float>(camFromWorld.get_rotation(),
                                            (camFromWorld * origin) / PosterTarget::kLonger);
    return target;
}

}  // namespace ostrel::testing
