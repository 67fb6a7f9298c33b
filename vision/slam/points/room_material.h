#pragma once

// The furnished room that POV-Ray renders from known cameras (testdata/slam/render_room.py), for
// tests and benchmarks: its frames with their true poses, made into key frames with the
// project's ORB features, and a map of two of them whose points are triangulated from ORB
// matches with the true cameras.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/material.h"
#include "vision/base/image.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/compute/hamming/hamming_distance.h"
#include "vision/map/container/map_access.h"
#include "vision/map/key_frame.h"

namespace ostrel::testing {

struct RoomSequence {
    CameraModel_<float> camera;
    std::vector<Image<unsigned char>> frames;
    std::vector<TooN::SE3<float>> poses;  // camera from world
};

// The first `rendered` (all when negative) frames of `path` (see render_room.py) with `count`
// frames, rendered once per build. Needs the image library initialised. Nothing when the material
// cannot be made (POV-Ray, python3-skimage and python3-pil are needed); frames that cannot be read
// are left out, so a caller compares the count.
inline std::optional<RoomSequence> loadRoomSequence(const std::string& path, int count, int rendered = -1) {
    if (rendered < 0 || rendered > count) rendered = count;
    RoomSequence room;
    const std::filesystem::path script = norvaso::testing::testData("slam/render_room.py");
    const std::string first = rendered < count ? " --first " + std::to_string(rendered) : "";
    const std::string name =
        "slam_room_" + path + std::to_string(count) + (rendered < count ? "_first" + std::to_string(rendered) : "");
    const auto folder = norvaso::testing::sharedMaterial(name, {script}, [&](const std::filesystem::path& dir) {
        return norvaso::testing::runCommand("/usr/bin/python3 '" + script.string() + "' '" + dir.string() + "' " + path +
                                            " " + std::to_string(count) + first) == 0;
    });
    if (!folder) return std::nullopt;

    std::ifstream cameraFile(*folder / "camera.txt");
    int width = 0, height = 0;
    float fx = 0, fy = 0, cx = 0, cy = 0;
    cameraFile >> width >> height >> fx >> fy >> cx >> cy;
    room.camera.setupCameraWithParams(width, height, {fx, fy, cx, cy}, DistortionMode::None);

    std::ifstream truth(*folder / "truth.txt");
    for (int i = 0; i < rendered; ++i) {
        int index = -1;
        TooN::Matrix<3, 3, float> R;
        TooN::Vector<3, float> t;
        truth >> index;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) truth >> R(r, c);
        truth >> t[0] >> t[1] >> t[2];
        if (index != i) return std::nullopt;
        room.poses.emplace_back(TooN::SO3<float>(R), t);

        char name[32];
        std::snprintf(name, sizeof name, "frame_%03d.png", i);
        Image<unsigned char> loaded, grey;
        Image<unsigned char>::loadFromFile((*folder / name).string(), loaded);
        Image<unsigned char>::convertToGreyscale(loaded, grey);
        if (grey.width != width) continue;
        room.frames.push_back(grey);
    }
    return room;
}

// A key frame of `image` at its true pose with up to `features` ORB features over four halving
// levels, as the trackers make them.
inline KeyFrame roomKeyFrame(const RoomSequence& room, int frame, int features = 1000) {
    KeyFrame keyFrame;
    keyFrame.setKfLevelsWithLevel0ImgOnly(room.frames[frame]);
    std::vector<int> thresholds = {10, 10, 10, 10};
    keyFrame.calculateDescriptorsWithPyramid(true, 4, features, true, thresholds, SubSampling::Half, nullptr, nullptr,
                                             false, 0.0);
    keyFrame.setCameraModel(room.camera);
    keyFrame.setCamFromWorld(room.poses[frame]);
    return keyFrame;
}

// A copy of `keyFrame` as the engine hands a frame to a tracker: a record and feature records of
// its own (matching marks features as used), no pose, time stamp `stamp` at 30 per second.
inline KeyFrame trackerCopy(const KeyFrame& keyFrame, long long stamp) {
    KeyFrame frame;
    frame << keyFrame;
    for (auto& feature : frame->featurePoints) feature = std::make_shared<FeaturePoint>(*feature);
    frame.setCamFromWorld(TooN::SE3<float>());
    frame->timestamp = stamp;
    frame->timescale = 30;
    return frame;
}

// The point closest to the two viewing rays of pixel a in `ka` and pixel b in `kb` (the middle of
// their shortest connection), or nothing for rays that are nearly parallel.
inline std::optional<TooN::Vector<3, double>> triangulate(const CameraModel_<float>& camera, const KeyFrame& ka,
                                                          const TooN::Vector<2, float>& a, const KeyFrame& kb,
                                                          const TooN::Vector<2, float>& b) {
    const auto ray = [&](const KeyFrame& k, const TooN::Vector<2, float>& pixel, TooN::Vector<3, double>& centre,
                         TooN::Vector<3, double>& direction) {
        const TooN::Matrix<3, 3, float>& R = k.getCamFromWorld().get_rotation().get_matrix();
        const TooN::Vector<3, float>& t = k.getCamFromWorld().get_translation();
        TooN::Matrix<3, 3, double> Rt;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) Rt(r, c) = R(c, r);
        centre = -(Rt * TooN::makeVector(double{t[0]}, double{t[1]}, double{t[2]}));
        direction = Rt * TooN::makeVector((pixel[0] - camera.projCenter[0]) / camera.focalLength[0],
                                          (pixel[1] - camera.projCenter[1]) / camera.focalLength[1], 1.0);
    };
    TooN::Vector<3, double> ca, da, cb, db;
    ray(ka, a, ca, da);
    ray(kb, b, cb, db);
    const TooN::Vector<3, double> w = ca - cb;
    const double A = da * da, B = da * db, C = db * db, D = da * w, E = db * w;
    const double denominator = A * C - B * B;
    if (denominator < 1e-12 * A * C) return std::nullopt;
    const double s = (B * E - C * D) / denominator, u = (A * E - B * D) / denominator;
    return 0.5 * ((ca + s * da) + (cb + u * db));
}

// Pixel distance between the projection of X into `k` and `pixel`; infinity behind the camera.
inline double reprojectionError(const CameraModel_<float>& camera, const KeyFrame& k, const TooN::Vector<3, double>& X,
                                const TooN::Vector<2, float>& pixel) {
    const TooN::Vector<3, float> p = k.getCamFromWorld() * TooN::makeVector(static_cast<float>(X[0]), static_cast<float>(X[1]), static_cast<float>(X[2]));
    if (p[2] <= 0.0f) return std::numeric_limits<double>::infinity();
    const double u = camera.focalLength[0] * p[0] / p[2] + camera.projCenter[0];
    const double v = camera.focalLength[1] * p[1] / p[2] + camera.projCenter[1];
    return std::hypot(u - pixel[0], v - pixel[1]);
}

// Fills `map` through its writer with the two key frames and one point per ORB feature of `ka`
// whose descriptor matches one of `kb` both ways (nearest below 64 bits, ratio 0.8) and whose
// triangulation reprojects within 1 pixel into both; each point measured in both, its response,
// level, orientation and descriptor taken from `ka`'s feature.
inline void buildTwoViewMap(Map& map, const CameraModel_<float>& camera, KeyFrame ka, KeyFrame kb) {
    const auto& fa = ka->featurePoints;
    const auto& fb = kb->featurePoints;
    const auto nearest = [](const FeaturePoint& query, const std::vector<std::shared_ptr<FeaturePoint>>& among) {
        int best = -1;
        unsigned bestDistance = 257, second = 257;
        for (std::size_t i = 0; i < among.size(); ++i) {
            const unsigned d = cmp::hamming_distance_256(query.descriptor.data(), among[i]->descriptor.data());
            if (d < bestDistance) {
                second = bestDistance;
                bestDistance = d;
                best = static_cast<int>(i);
            } else if (d < second) {
                second = d;
            }
        }
        return bestDistance < 64 && bestDistance < 0.8 * second ? best : -1;
    };
    std::vector<MapPoint> points;
    std::vector<MeasurementTuple> measurements;
    for (std::size_t i = 0; i < fa.size(); ++i) {
        const int j = nearest(*fa[i], fb);
        if (j < 0 || nearest(*fb[static_cast<std::size_t>(j)], fa) != static_cast<int>(i)) continue;
        const FeaturePoint& a = *fa[i];
        const FeaturePoint& b = *fb[static_cast<std::size_t>(j)];
        const auto X = triangulate(camera, ka, a.coordsPixel, kb, b.coordsPixel);
        if (!X || reprojectionError(camera, ka, *X, a.coordsPixel) > 1.0 ||
            reprojectionError(camera, kb, *X, b.coordsPixel) > 1.0)
            continue;
        MapPoint point;
        point.setWorldPos(TooN::makeVector(static_cast<float>((*X)[0]), static_cast<float>((*X)[1]), static_cast<float>((*X)[2])));
        point.initialize(a.level, static_cast<float>(a.response));
        point->descriptor = a.descriptor;
        point->orientation = static_cast<float>(a.angle);
        points.push_back(point);
        for (const auto& [frame, feature] : {std::pair<KeyFrame, const FeaturePoint*>{ka, &a}, {kb, &b}}) {
            Measurement m;
            m.level = feature->level;
            m.rootPos = feature->coordsPixel;
            m.desc = feature->descriptor;
            m.orientation = static_cast<float>(feature->angle);
            measurements.emplace_back(frame, point, m);
        }
    }
    MapWriter writer(map);
    writer.addKeyFrame(ka);
    writer.addKeyFrame(kb);
    writer.addPoints(points);
    writer.addMeasurements(measurements);
    writer.useUnifiedCoordSystem(true);
    writer.updateMapScale();
    writer.setGood(true);
}

}  // namespace ostrel::testing
