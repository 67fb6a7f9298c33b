#include "vision/mapping/mappers/map_records.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "vision/map/container/map_access.h"
#include "vision/slam/init_result.h"
#include "vision/slam/slam_trail.h"

namespace ostrel {

Measurement featureMeasurement(const FeaturePoint& feature) {
    Measurement m;
    m.level = feature.level;
    m.rootPos = feature.coordsPixel;
    m.desc = feature.descriptor;
    m.orientation = static_cast<float>(feature.angle);
    return m;
}

bool hasUsableExternalPose(const KeyFrame& keyFrame) {
    if (keyFrame.get() == nullptr || !keyFrame.hasExternalPose()) return false;
    const TooN::SE3<float>& pose = keyFrame.getExternalPose();
    const TooN::Matrix<3, 3, float>& R = pose.get_rotation().get_matrix();
    for (int r = 0; r < 3; ++r) {
        if (!std::isfinite(pose.get_translation()[r])) return false;
        for (int c = 0; c < 3; ++c) {
            if (!std::isfinite(R(r, c))) return false;
        }
    }
    return true;
}

TooN::Vector<2, float> levelScaleFactors(const KeyFrame& keyFrame, int level) {
    const auto& levels = keyFrame->levels;
    if (levels.empty()) return TooN::makeVector(1.0f, 1.0f);
    const int clamped = std::max(0, std::min(level, static_cast<int>(levels.size()) - 1));
    const TooN::Vector<2, float>& s = levels[clamped].getScaleFactors();
    if (!(s[0] > 0.0f) || !(s[1] > 0.0f)) return TooN::makeVector(1.0f, 1.0f);
    return s;
}

Layer<unsigned char> descriptorRows(const std::vector<const FeaturePoint*>& features, int bytes) {
    Layer<unsigned char> rows(bytes, static_cast<int>(features.size()), nullptr, FrameColorSpace(3));
    for (std::size_t i = 0; i < features.size(); ++i) {
        const auto& d = features[i]->descriptor;
        unsigned char* row = rows.ptr(0, static_cast<int>(i));
        std::fill_n(row, bytes, static_cast<unsigned char>(0));
        std::copy_n(d.begin(), std::min<std::size_t>(d.size(), static_cast<std::size_t>(bytes)), row);
    }
    return rows;
}

namespace {

// The measurement of interest point `index` of `keyFrame`, with its descriptor row; nothing for
// an index the key frame does not have.
std::optional<Measurement> interestPointMeasurement(const KeyFrame& keyFrame, int index) {
    const KeyFrameData& d = *keyFrame;
    if (index < 0 || static_cast<std::size_t>(index) >= d.interestPoints.size()) return std::nullopt;
    const InterestPoint& point = d.interestPoints[static_cast<std::size_t>(index)];
    Measurement m;
    m.level = point.level;
    m.rootPos = point.coordsPixel;
    m.orientation = static_cast<float>(point.angle);
    const Layer<unsigned char>& descriptors = d.descriptors;
    if (descriptors.data != nullptr && index < descriptors.height && descriptors.width > 0) {
        const unsigned char* row = descriptors.data + std::ptrdiff_t{descriptors.stride} * descriptors.channels * index;
        m.desc.assign(row, row + descriptors.width);
    }
    return m;
}

// One map point per trail with a world point, measured in `first` at the trail's first interest
// point and, when given, in `second` at its latest one. A trail measured nowhere adds nothing.
void addTrailPoints(MapWriter& writer, const std::vector<std::shared_ptr<SlamTrail>>& trails, const KeyFrame& first,
                    const KeyFrame* second) {
    std::vector<MapPoint> points;
    std::vector<MeasurementTuple> measurements;
    for (const auto& trail : trails) {
        if (!trail || !trail->worldPoint) continue;
        const TooN::Vector<3, float>& X = *trail->worldPoint;
        if (!std::isfinite(X[0]) || !std::isfinite(X[1]) || !std::isfinite(X[2])) continue;
        const std::optional<Measurement> inFirst = interestPointMeasurement(first, trail->firstIndex);
        const std::optional<Measurement> inSecond =
            second != nullptr ? interestPointMeasurement(*second, trail->currentIndex) : std::nullopt;
        if (!inFirst && !inSecond) continue;
        const Measurement& source = inFirst ? *inFirst : *inSecond;
        const InterestPoint& feature =
            inFirst ? first->interestPoints[static_cast<std::size_t>(trail->firstIndex)]
                    : (*second)->interestPoints[static_cast<std::size_t>(trail->currentIndex)];
        MapPoint point;
        point.setWorldPos(X);
        point.initialize(source.level, static_cast<float>(feature.response));
        point->descriptor = source.desc;
        point->orientation = source.orientation;
        points.push_back(point);
        if (inFirst) measurements.emplace_back(first, point, *inFirst);
        if (inSecond) measurements.emplace_back(*second, point, *inSecond);
    }
    writer.addPoints(points);
    writer.addMeasurements(measurements);
}

}  // namespace

void placeInitResult(Map& map, InitResult& result) {
    if (result.type == 3 || result.type == 4) return;
    MapWriter writer(map);
    // A map built at run time is in the current stored version and the unified axes from its
    // start: stored with the flag clear, loading would turn it into other axes.
    writer.setMapVersion(80);
    writer.useUnifiedCoordSystem(true);
    const auto addIfMissing = [&](std::shared_ptr<KeyFrame>& keyFrame) {
        if (!keyFrame || keyFrame->get() == nullptr) return false;
        const auto& frames = writer.getKeyFrames();
        if (std::find(frames.begin(), frames.end(), *keyFrame) != frames.end()) return false;
        writer.addKeyFrame(*keyFrame);
        return true;
    };
    const bool twoViews = result.type == 0 || result.type == 5;
    const bool firstAdded = addIfMissing(result.keyFrame);
    const bool secondAdded = twoViews && addIfMissing(result.secondKeyFrame);
    if (firstAdded)
        addTrailPoints(writer, result.trails, *result.keyFrame, secondAdded ? result.secondKeyFrame.get() : nullptr);
    // The result's key frames take their scene depth from the points placed for them, which the
    // baseline tests of later additions divide by.
    for (const auto* keyFrame : {&result.keyFrame, &result.secondKeyFrame}) {
        if (!*keyFrame || (*keyFrame)->get() == nullptr || !map.hasKeyFrame(**keyFrame)) continue;
        std::vector<MeasurementTuple> own;
        for (const auto& [point, m] : map.getMeasurements(**keyFrame)) own.emplace_back(**keyFrame, point, m);
        if (!own.empty()) (*keyFrame)->refreshSceneDepth(own);
    }
    writer.updateMapScale();
    writer.setGood(true);
}

CachedMapInfo snapshotMapInfo(const Map& map) {
    CachedMapInfo fresh;
    MapReader reader(map);
    const auto& points = reader.getPoints();
    fresh.pointCloud.reserve(points.size());
    fresh.pointKeyFrameCounts.reserve(points.size());
    fresh.pointMaxParallax.reserve(points.size());
    for (const MapPoint& p : points) {
        if (p.get() == nullptr || p->bad) continue;
        const auto& w = p.getWorldPos();
        fresh.pointCloud.push_back(PointXYZ{w[0], w[1], w[2]});
        fresh.pointKeyFrameCounts.push_back(
            reader.hasMapPoint(p) ? static_cast<std::int32_t>(reader.getMeasurements(p).size()) : 0);
        fresh.pointMaxParallax.push_back(p->maxParallax);
    }
    fresh.keyFrames.reserve(reader.getKeyFrames().size());
    for (const KeyFrame& k : reader.getKeyFrames()) fresh.keyFrames.push_back(std::make_shared<KeyFrame>(k));
    fresh.keyFrameCount = static_cast<std::int32_t>(reader.getKeyFrames().size());
    fresh.pointCount = static_cast<std::int32_t>(points.size());
    fresh.mapScales = std::make_shared<const MapScales>(reader.getMapScale());
    fresh.depth = reader.getMapScale().medianDepth;
    return fresh;
}

}  // namespace ostrel
