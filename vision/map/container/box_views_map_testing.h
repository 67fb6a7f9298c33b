#pragma once

// Object maps of rendered material for tests and benchmarks: a box at the origin pictured from
// known cameras (POV-Ray renders), each picture's ORB features that lie on the box placed there by
// casting their rays, and features of several pictures that land within a few millimetres of each
// other with a similar descriptor made one map point.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "vision/base/image.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/map/container/map_access.h"

namespace ostrel::testing {

// The key frame the engine makes of a picture: its grey levels, ORB features of four levels, and
// `camera`.
inline KeyFrame renderedKeyFrame(const std::filesystem::path& path, const CameraModel_<float>& camera) {
    Image<unsigned char> image, grey;
    Image<unsigned char>::loadFromFile(path.string(), image);
    Image<unsigned char>::convertToGreyscale(image, grey);
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(grey);
    std::vector<int> thresholds = {6, 6, 6, 6};
    frame.calculateDescriptorsWithPyramid(false, 4, 512, true, thresholds, SubSampling::Half, nullptr, nullptr, false,
                                          0.0);
    frame.setCameraModel(camera);
    return frame;
}

// Where the ray of `pixel` (camera `pose`, camera from world) first meets the box [-half, half]
// on one of its faces, at least `border` from that face's edges (nearer, a feature may belong to
// the background); nothing when it misses.
inline std::optional<TooN::Vector<3, float>> boxSurfacePoint(const CameraModel_<float>& camera,
                                                             const TooN::SE3<float>& pose,
                                                             const TooN::Vector<2, float>& pixel,
                                                             const TooN::Vector<3, float>& half, float border) {
    const TooN::Vector<3, float> direction =
        pose.get_rotation().inverse() * TooN::makeVector((pixel[0] - camera.cameraParams[2]) / camera.cameraParams[0],
                                                         (pixel[1] - camera.cameraParams[3]) / camera.cameraParams[1],
                                                         1.0f);
    const TooN::Vector<3, float> origin = -(pose.get_rotation().inverse() * pose.get_translation());
    float enter = 0.0f, leave = std::numeric_limits<float>::max();
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(direction[axis]) < 1e-9f) {
            if (std::fabs(origin[axis]) > half[axis]) return std::nullopt;
            continue;
        }
        float a = (-half[axis] - origin[axis]) / direction[axis], b = (half[axis] - origin[axis]) / direction[axis];
        if (a > b) std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
    }
    if (enter >= leave || enter <= 0.0f) return std::nullopt;
    const TooN::Vector<3, float> hit = origin + enter * direction;
    int onFace = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const float inside = half[axis] - std::fabs(hit[axis]);
        if (inside < 1e-4f)
            ++onFace;
        else if (inside < border)
            return std::nullopt;
    }
    return onFace == 1 ? std::optional<TooN::Vector<3, float>>(hit) : std::nullopt;
}

// Adds each view (`keyFrameOf(v)` pictured from `views[v]`) as a key frame and a map point per
// feature that `surfacePoint(views[v], pixel)` places, measured by the view; a feature within
// `mergeDistance` (model units; the box's 6 mm by default) of a point of another view, with a
// descriptor closer than 64 bits, measures the nearest such point instead. Returns the points
// added.
inline std::vector<MapPoint> addBoxViews(
    MapWriter& writer, const std::vector<TooN::SE3<float>>& views, const std::function<KeyFrame(std::size_t)>& keyFrameOf,
    const std::function<std::optional<TooN::Vector<3, float>>(const TooN::SE3<float>&, const TooN::Vector<2, float>&)>&
        surfacePoint,
    float mergeDistance = 0.006f) {
    using Cell = std::array<int, 3>;
    const auto cellOf = [mergeDistance](const TooN::Vector<3, float>& p) {
        return Cell{static_cast<int>(std::floor(p[0] / mergeDistance)), static_cast<int>(std::floor(p[1] / mergeDistance)),
                    static_cast<int>(std::floor(p[2] / mergeDistance))};
    };
    const auto hamming = [](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        int d = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) d += __builtin_popcount(a[i] ^ b[i]);
        return d;
    };
    std::vector<MapPoint> points;
    std::map<Cell, std::vector<MapPoint>> grid;
    for (std::size_t v = 0; v < views.size(); ++v) {
        KeyFrame frame = keyFrameOf(v);
        frame.setCamFromWorld(views[v]);
        writer.addKeyFrame(frame);
        std::vector<MapPoint> added;
        std::vector<MeasurementTuple> measurements;
        for (const std::shared_ptr<FeaturePoint>& f : frame->featurePoints) {
            const std::optional<TooN::Vector<3, float>> at = surfacePoint(views[v], f->coordsPixel);
            if (!at) continue;
            MapPoint point(nullptr);
            int nearest = 64;
            const Cell cell = cellOf(*at);
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dz = -1; dz <= 1; ++dz) {
                        const auto near = grid.find(Cell{cell[0] + dx, cell[1] + dy, cell[2] + dz});
                        if (near == grid.end()) continue;
                        for (const MapPoint& p : near->second) {
                            const TooN::Vector<3, float> d = p.getWorldPos() - *at;
                            if (d * d > mergeDistance * mergeDistance || writer.getMeasurements(p).contains(frame))
                                continue;
                            const int distance = hamming(p->descriptor, f->descriptor);
                            if (distance < nearest) {
                                nearest = distance;
                                point = p;
                            }
                        }
                    }
            if (point.get() == nullptr) {
                point = MapPoint();
                point.setWorldPos(*at);
                point.initialize(f->level, static_cast<float>(f->response));
                point->descriptor = f->descriptor;
                point->orientation = static_cast<float>(f->angle);
                added.push_back(point);
            }
            Measurement m;
            m.level = f->level;
            m.desc = f->descriptor;
            m.orientation = static_cast<float>(f->angle);
            m.rootPos = f->coordsPixel;
            measurements.emplace_back(frame, point, m);
        }
        writer.addPoints(added);
        for (const MapPoint& p : added) grid[cellOf(p.getWorldPos())].push_back(p);
        points.insert(points.end(), added.begin(), added.end());
        writer.addMeasurements(measurements);
    }
    return points;
}

}  // namespace ostrel::testing
