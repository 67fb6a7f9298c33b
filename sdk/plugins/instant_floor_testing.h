#pragma once

// The textured floor with a box on it that POV-Ray renders along a known camera path
// (testdata/plugins/render_floor.py), made once per build into the shared material folder, and
// any other sequence rendered into files of the same form: its pictures, the true camera of
// each, the device rotation a phone's motion sensors would give for it, the fit of a tracked
// camera path to the true one, and the lock step with the vision pool.
// Shared by the instant tracking tests of the tracking plug-ins and of the scene's tracking
// objects. Tests only.

#include <Eigen/Geometry>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sdk/runtime/sensor_events.h"
#include "testsupport/material.h"
#include "vision/base/image.h"
#include "vision/base/pool_task_testing.h"
#include "vision/compute/engine/compute_engine.h"

namespace norvaso::instant_floor_testing {

constexpr int kFloorFrames = 48;

struct FloorSequence {
    std::vector<std::vector<unsigned char>> frames;  // 640 x 480 grey
    std::vector<Eigen::Matrix3d> rotations;          // camera from world
    std::vector<Eigen::Vector3d> translations;
    std::vector<std::string> files;                  // the rendered pictures
};

// The first `count` pictures (640 x 480) and true poses of a rendered folder (the files of
// render_room.py and render_floor.py); empty when any is missing or of another size.
inline FloorSequence readSequence(const std::optional<std::filesystem::path>& folder, int count) {
    FloorSequence s;
    if (!folder) return s;
    std::ifstream truth(*folder / "truth.txt");
    for (int i = 0; i < count; ++i) {
        int index = -1;
        Eigen::Matrix3d R;
        Eigen::Vector3d t;
        truth >> index;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) truth >> R(r, c);
        truth >> t[0] >> t[1] >> t[2];
        char name[32];
        std::snprintf(name, sizeof name, "frame_%03d.png", i);
        ostrel::Image<unsigned char> loaded, grey;
        ostrel::Image<unsigned char>::loadFromFile((*folder / name).string(), loaded);
        ostrel::Image<unsigned char>::convertToGreyscale(loaded, grey);
        if (index != i || grey.width != 640 || grey.height != 480) return FloorSequence();
        s.frames.emplace_back(grey.data, grey.data + 640 * 480);
        s.rotations.push_back(R);
        s.translations.push_back(t);
        s.files.push_back((*folder / name).string());
    }
    return s;
}

// Rendered once per build into the shared material folder.
inline const FloorSequence& floorSequence() {
    static const FloorSequence sequence = [] {
        const auto script = norvaso::testing::testData("plugins/render_floor.py");
        const auto room = norvaso::testing::testData("slam/render_room.py");
        return readSequence(norvaso::testing::sharedMaterial(
                                "instant_floor_" + std::to_string(kFloorFrames), {script, room},
                                [&](const std::filesystem::path& dir) {
                                    return norvaso::testing::runCommand("/usr/bin/python3 '" + script.string() + "' '" +
                                                                        dir.string() + "' " +
                                                                        std::to_string(kFloorFrames)) == 0;
                                }),
                            kFloorFrames);
    }();
    return sequence;
}

// The floor's own frame in the world: x along the world's x, y along its z (forward), z up (the
// world's -y). The engine's instant plane is the plane z = 0 of such a frame.
inline Eigen::Matrix3d worldFromFloor() {
    Eigen::Matrix3d P;
    P << 1, 0, 0, 0, 0, -1, 0, 1, 0;
    return P;
}

// The device's rotation at frame i, as its motion sensors would give it: the true camera's
// rotation from the floor's frame, column-major.
inline sdk::DeviceRotationEvent deviceRotation(const FloorSequence& s, int i) {
    const Eigen::Matrix3d cameraFromFloor = s.rotations[static_cast<std::size_t>(i)] * worldFromFloor();
    float values[16] = {};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) values[c * 4 + r] = static_cast<float>(cameraFromFloor(r, c));
    values[15] = 1.0f;
    return sdk::DeviceRotationEvent(sdk::DeviceMotionData::copyOf(values));
}

inline double angleBetween(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
    return Eigen::AngleAxisd(a * b.transpose()).angle() * 180.0 / 3.14159265358979;
}

inline Eigen::Vector3d centreOf(const Eigen::Matrix3d& R, const Eigen::Vector3d& t) { return -R.transpose() * t; }
inline Eigen::Vector3d centreOf(const Eigen::Matrix4d& pose) {
    return centreOf(pose.topLeftCorner<3, 3>(), pose.topRightCorner<3, 1>());
}

// The tracked poses of one pass, frame by frame (zero where the target was not tracked).
using Poses = std::vector<Eigen::Matrix4d>;

// Fits the measured path of `poses` to the true one: the map's rotation from the world (taken
// at the first tracked frame) and its scale, with the worst rotation error between tracked frames
// (degrees) and the worst centre error relative to the path's length.
struct PathFit {
    int tracked = 0;
    int reference = -1;
    Eigen::Matrix3d mapFromWorld = Eigen::Matrix3d::Identity();
    double scale = 0.0;
    double worstRotation = 0.0;
    double pathError = 0.0;
    double pathLength = 0.0;
};

inline PathFit fitPath(const FloorSequence& s, const Poses& poses) {
    PathFit fit;
    const int count = static_cast<int>(poses.size());
    const auto at = [](const auto& v, int i) -> const auto& { return v[static_cast<std::size_t>(i)]; };
    for (int i = 1; i < count; ++i) {
        if (at(poses, i).isZero()) continue;
        ++fit.tracked;
        if (fit.reference < 0) {
            fit.reference = i;
            continue;
        }
        const Eigen::Matrix3d measured =
            at(poses, i).topLeftCorner<3, 3>() * at(poses, fit.reference).topLeftCorner<3, 3>().transpose();
        const Eigen::Matrix3d truth = at(s.rotations, i) * at(s.rotations, fit.reference).transpose();
        fit.worstRotation = std::max(fit.worstRotation, angleBetween(measured, truth));
    }
    if (fit.reference < 0) return fit;
    const int ref = fit.reference;
    fit.mapFromWorld = at(poses, ref).topLeftCorner<3, 3>().transpose() * at(s.rotations, ref);
    const auto trueCentre = [&](int i) { return centreOf(at(s.rotations, i), at(s.translations, i)); };
    double dot = 0.0, norm = 0.0;
    for (int i = ref + 1; i < count; ++i) {
        if (at(poses, i).isZero()) continue;
        const Eigen::Vector3d predicted = fit.mapFromWorld * (trueCentre(i) - trueCentre(ref));
        dot += predicted.dot(centreOf(at(poses, i)) - centreOf(at(poses, ref)));
        norm += predicted.squaredNorm();
        fit.pathLength = std::max(fit.pathLength, predicted.norm());
    }
    fit.scale = norm > 0.0 ? dot / norm : 0.0;
    for (int i = ref + 1; i < count; ++i) {
        if (at(poses, i).isZero()) continue;
        const Eigen::Vector3d predicted = fit.scale * (fit.mapFromWorld * (trueCentre(i) - trueCentre(ref)));
        fit.pathError = std::max(fit.pathError, (predicted - (centreOf(at(poses, i)) - centreOf(at(poses, ref)))).norm() /
                                                    (fit.scale * fit.pathLength));
    }
    return fit;
}

// Holds the test in lock step with the engine's background work: returns once everything the
// vision pool held when called has run (the mapper's key frames, adjustments and forest, plane
// detection, the recognition run a frame started), and what those tasks queued in turn. Each of
// the pool's queues has one worker taking its tasks in order, so a marker task's end on every
// queue means the work before it has ended; two rounds take the follow-ups (a key frame's
// addition queues its local adjustment). A real device's camera does not wait for them, but how
// many frames that work takes depends on the machine: a slow one let the revisit's pictures go
// past before the lost map's forest was built or a recognition run had looked at them.
inline bool settleBackgroundWork() {
    ostrel::ThreadPool& pool = *cmp::ComputeEngine::get_instance()->getThreadPool();
    for (int round = 0; round < 2; ++round) {
        for (const ostrel::TaskPriority queue :
             {ostrel::TaskPriorityHigh, ostrel::TaskPriorityMedium, ostrel::TaskPriorityLow}) {
            ostrel::PoolTask marker = ostrel::testing::makeTask([] {});
            pool.enqueue(marker, queue);
            // Bounded only against a hang: the worker may be busy for long on a loaded machine.
            if (!ostrel::testing::waitForState(marker, ostrel::PoolTaskData::kFinished, std::chrono::minutes(2)))
                return false;
        }
    }
    return true;
}

}  // namespace norvaso::instant_floor_testing
