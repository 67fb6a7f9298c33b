// Pose stages of the relocaliser: robust refinement from matches, the mirrored pose of a planar
// scene, the EPnP start, and the support check of a pose against the whole map.
#include <TooN/SymEigen.h>

#include <Eigen/Core>
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include "vision/compute/engine/random_generator.h"
#include "vision/map/container/map_access.h"
#include "vision/map/descriptor_with_world_pos.h"
#include "vision/map/sd_tracking_point.h"
#include "vision/recognition/spatial/spatial_knn_matcher.h"
#include "vision/slam/bundle_baal.h"
#include "vision/slam/efficient_pnp.h"
#include "vision/slam/localization/descriptor_rows.h"
#include "vision/slam/localization/localizer.h"
#include "vision/slam/tracking_point_estimation.h"

namespace ostrel {

namespace {

using Vector3 = TooN::Vector<3, float>;
using Matrix3 = TooN::Matrix<3, 3, float>;

// Dominant plane search.
constexpr int kPlaneSamples = 300;
constexpr double kPlaneInlierDistance = 0.05;
// Not exactly a third: the sample centre as the plane search has always computed it.
constexpr float kThird = 0.33333333f;
// Below this squared length the x axis is too close to the normal to give the plane's x axis.
constexpr float kDegenerateAxis = 1e-6f;

// EPnP start.
constexpr int kEpnpMinInliers = 10;
constexpr double kIdentityTolerance = 1e-12;

// Support check.
constexpr int kSupportNeighbours = 20;
constexpr float kSupportMaxDistance = 80.0f;
constexpr float kSupportMaxRatio = 0.82f;

// The matrix made orthonormal by Gram-Schmidt over its rows: row 0 normalised, row 1 without its
// part along row 0, row 2 without its parts along both, each normalised.
Matrix3 orthonormalisedRows(const Matrix3& m) {
    Matrix3 r;
    r[0] = m[0];
    TooN::normalize(r[0]);
    r[1] = m[1] - (m[1] * r[0]) * r[0];
    TooN::normalize(r[1]);
    r[2] = m[2] - (m[2] * r[0]) * r[0] - (m[2] * r[1]) * r[1];
    TooN::normalize(r[2]);
    return r;
}

TooN::SE3<float> poseOf(const Matrix3& rotation, const Vector3& translation) {
    return TooN::SE3<float>(TooN::SO3<float>(rotation), translation);
}

// The match's map point and frame feature, or false for a match whose indices leave the lists.
bool resolve(const Match& match, const std::vector<MapPoint>& mapPoints, const Localizer::Features& features,
             const MapPoint*& point, const FeaturePoint*& feature) {
    if (match.queryIdx < 0 || static_cast<std::size_t>(match.queryIdx) >= mapPoints.size()) return false;
    if (match.trainIdx < 0 || static_cast<std::size_t>(match.trainIdx) >= features.size()) return false;
    point = &mapPoints[static_cast<std::size_t>(match.queryIdx)];
    feature = features[static_cast<std::size_t>(match.trainIdx)].get();
    return point->get() != nullptr && feature != nullptr;
}

// The pixel size of a pyramid level of the key frame, 1 for a level it does not have.
TooN::Vector<2, float> levelScale(const KeyFrame& keyFrame, int level) {
    const std::vector<Level>& levels = keyFrame->levels;
    if (level < 0 || static_cast<std::size_t>(level) >= levels.size()) return TooN::makeVector(1.0f, 1.0f);
    const TooN::Vector<2, float>& s = levels[static_cast<std::size_t>(level)].getScaleFactors();
    return s[0] > 0.0f && s[1] > 0.0f ? s : TooN::makeVector(1.0f, 1.0f);
}

bool finitePose(const TooN::SE3<float>& pose) {
    const TooN::Matrix<3, 3, float>& R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float>& t = pose.get_translation();
    for (int r = 0; r < 3; ++r) {
        if (!std::isfinite(t[r])) return false;
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(R(r, c))) return false;
    }
    return true;
}

// Every element within 1e-12 of the identity's: the solver's answer for "no pose".
bool isIdentity(const Eigen::Matrix4d& m) {
    return ((m - Eigen::Matrix4d::Identity()).array().abs() <= kIdentityTolerance).all();
}

// A uniform integer in [0, 2147483647] from the shared engine, as every sample of the engine is
// drawn. The distribution is the thread's own: only the engine's state is shared.
int drawIndex(std::size_t n) {
    std::uniform_int_distribution<int> draw(NVRandGen::_distribution.param());
    return static_cast<int>(static_cast<std::size_t>(draw(NVRandGen::_engine)) % n);
}

}  // namespace

PoseResult Localizer::computePoseBasedOnMatchesBaal(const KeyFrame& keyFrame, const Features& features,
                                                    const std::vector<Match>& matches, TooN::SE3<float>& pose,
                                                    const std::vector<MapPoint>& mapPoints) {
    std::vector<std::shared_ptr<EstimatorPoint>> points;
    std::vector<EstimatorPoint*> references;
    points.reserve(matches.size());
    references.reserve(matches.size());
    for (const Match& match : matches) {
        const MapPoint* mapPoint = nullptr;
        const FeaturePoint* feature = nullptr;
        if (!resolve(match, mapPoints, features, mapPoint, feature)) continue;
        auto point = std::make_shared<EstimatorPoint>();
        point->worldPos = mapPoint->getWorldPos();
        point->pixFound = feature->coordsPixel;
        point->scaleFactors = levelScale(keyFrame, feature->level);
        point->found = true;
        references.push_back(point.get());
        points.push_back(std::move(point));
    }

    BundleBaal estimator;
    estimator.setLossType(static_cast<EstimatorType>(configuration_.POSE_LOSS_FUNC));
    estimator.setLossSigma(configuration_.POSE_LOSS_SIGMA);
    estimator.setOutlierThresholdSquared(configuration_.POSE_OUTLIER_THRESHOLD * configuration_.POSE_OUTLIER_THRESHOLD);
    PoseResult result;
    // Without points the estimator changes nothing: the result keeps its start values.
    estimator.estimatePose(keyFrame->cameraModel, references, pose, result);
    result.pose = pose;
    return result;
}

PoseResult Localizer::secondPose(const KeyFrame& keyFrame, const std::vector<MapPoint>& mapPoints,
                                 const std::vector<Match>& matches, const Features& features,
                                 const PoseResult& first) {
    std::vector<Vector3> positions;
    positions.reserve(first.inlierPoints.size());
    for (const std::shared_ptr<EstimatorPoint>& point : first.inlierPoints)
        if (point) positions.push_back(point->worldPos);
    if (positions.size() < 3) return first;
    const std::optional<TooN::SE3<float>> plane = findDominantPlane(positions);
    if (!plane) return first;

    // The plane seen from the camera: its axes R_cp and its origin v.
    const Matrix3 Rc = first.pose.get_rotation().get_matrix();
    const Vector3 tc = first.pose.get_translation();
    const Matrix3 Rp = plane->get_rotation().get_matrix();
    const Vector3 tp = plane->get_translation();
    const Matrix3 Rcp = Rc * Rp.T();
    const Vector3 v = tc - Rc * (Rp.T() * tp);
    const float s = v * v;
    // A plane through the camera centre has no mirror image.
    if (!(s > 0.0f) || !std::isfinite(s)) return first;
    const Vector3 u = v / s;

    // Tilting the plane the other way about the line of sight to its origin (the reflection
    // across the plane through the camera centre perpendicular to v) projects its points almost
    // where they were: the two-fold ambiguity of a planar pose.
    Matrix3 H = TooN::Identity;
    H -= (2.0f / (u * u)) * (u.as_col() * u.as_row());
    const Vector3 a = H * Rcp.T()[0];
    const Vector3 b = H * Rcp.T()[1];
    Matrix3 columns;
    columns.T()[0] = a;
    columns.T()[1] = b;
    columns.T()[2] = a ^ b;
    const Matrix3 mirrored = orthonormalisedRows(columns);
    // The plane keeps its origin v in the camera: world points go through the plane frame,
    // x_c = R' (R_p x + t_p) + v.
    TooN::SE3<float> candidate = poseOf(mirrored * Rp, v + mirrored * tp);

    PoseResult second = computePoseBasedOnMatchesBaal(keyFrame, features, matches, candidate, mapPoints);
    return second.finalCost < first.finalCost ? second : first;
}

std::optional<TooN::SE3<float>> Localizer::findDominantPlane(const std::vector<TooN::Vector<3, float>>& points) {
    const std::size_t n = points.size();
    if (n < 3) return std::nullopt;

    // Sampling: the plane through three points that the fewest points stray from.
    double bestCost = DBL_MAX;
    bool haveBest = false;
    Vector3 bestNormal = TooN::Zeros, bestCentre = TooN::Zeros;
    for (int iteration = 0; iteration < kPlaneSamples; ++iteration) {
        const int i = drawIndex(n);
        int j = drawIndex(n);
        while (j == i) j = drawIndex(n);
        int k = drawIndex(n);
        while (k == i || k == j) k = drawIndex(n);
        const Vector3& pi = points[static_cast<std::size_t>(i)];
        const Vector3& pj = points[static_cast<std::size_t>(j)];
        const Vector3& pk = points[static_cast<std::size_t>(k)];
        Vector3 m = (pk - pi) ^ (pj - pi);
        if (m * m == 0.0f) continue;
        TooN::normalize(m);
        const Vector3 c = (pi + pj + pk) * kThird;
        double cost = 0.0;
        for (const Vector3& p : points) {
            const Vector3 d = p - c;
            if (d * d == 0.0f) continue;
            cost += std::min(static_cast<double>(std::fabs(m * d)), kPlaneInlierDistance);
        }
        if (cost < bestCost) {
            bestCost = cost;
            bestNormal = m;
            bestCentre = c;
            haveBest = true;
        }
    }
    if (!haveBest) return std::nullopt;

    // The best sample's inliers: their centroid and scatter.
    std::vector<const Vector3*> inliers;
    Vector3 sum = TooN::Zeros;
    for (const Vector3& p : points) {
        const Vector3 d = p - bestCentre;
        if (d * d == 0.0f || !(std::fabs(bestNormal * d) < kPlaneInlierDistance)) continue;
        inliers.push_back(&p);
        sum += p;
    }
    if (inliers.empty()) return std::nullopt;
    const Vector3 g = sum * (1.0f / static_cast<float>(inliers.size()));
    TooN::Matrix<3, 3, double> scatter = TooN::Zeros;
    for (const Vector3* p : inliers) {
        const TooN::Vector<3, double> d = TooN::makeVector<double>((*p)[0] - g[0], (*p)[1] - g[1], (*p)[2] - g[2]);
        scatter += d.as_col() * d.as_row();
    }

    // The normal: the direction of least spread, pointing to negative z.
    const TooN::SymEigen<3, double> eigen(scatter);
    const TooN::Vector<3, double> smallest = eigen.get_evectors()[0];
    Vector3 normal = TooN::makeVector(static_cast<float>(smallest[0]), static_cast<float>(smallest[1]),
                                      static_cast<float>(smallest[2]));
    if (normal[2] > 0.0f) normal = -normal;

    Matrix3 rows;
    rows[0] = TooN::makeVector(1.0f, 0.0f, 0.0f) - normal[0] * normal;
    // A normal along the x axis leaves nothing of it in the plane: the y axis serves instead.
    if (rows[0] * rows[0] < kDegenerateAxis) rows[0] = TooN::makeVector(0.0f, 1.0f, 0.0f) - normal[1] * normal;
    TooN::normalize(rows[0]);
    rows[1] = normal ^ rows[0];
    rows[2] = normal;
    const Matrix3 R = orthonormalisedRows(rows);
    return poseOf(R, -(R * g));
}

void Localizer::computePoseEpnp(const KeyFrame& keyFrame, const Features& features, const std::vector<Match>& matches,
                                std::vector<KeyFrame>& poses, const std::vector<MapPoint>& mapPoints) {
    std::vector<Eigen::Vector3f> worldPoints;
    std::vector<Eigen::Vector2f> imagePoints;
    worldPoints.reserve(matches.size());
    imagePoints.reserve(matches.size());
    for (const Match& match : matches) {
        const MapPoint* mapPoint = nullptr;
        const FeaturePoint* feature = nullptr;
        if (!resolve(match, mapPoints, features, mapPoint, feature)) continue;
        const Vector3& X = mapPoint->getWorldPos();
        worldPoints.emplace_back(X[0], X[1], X[2]);
        imagePoints.emplace_back(feature->coordsPixel[0], feature->coordsPixel[1]);
    }
    const std::vector<float> weights(worldPoints.size(), 1.0f);

    const Matrix3& k = keyFrame->cameraModel.spaceConversionMatrix;
    Eigen::Matrix3f K;
    K << k[0][0], k[0][1], k[0][2], k[1][0], k[1][1], k[1][2], k[2][0], k[2][1], k[2][2];
    efficientPnP solver(K, worldPoints, imagePoints, weights);
    solver.set_ransac_parameters(0.99f, 8, 50, 8, 0.02f, 5.991f, false, false);
    std::vector<bool> inliers;
    int inlierCount = 0;
    float threshold = -1.0f;
    const Eigen::Matrix4d found = solver.iterateWithACRansac(inliers, inlierCount, threshold);
    if (inlierCount < kEpnpMinInliers || isIdentity(found) || !found.allFinite()) return;

    // The solver keeps the rotation transposed: its columns are the rows of R.
    Matrix3 R;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R[r][c] = static_cast<float>(found(c, r));
    const Vector3 t = TooN::makeVector(static_cast<float>(found(0, 3)), static_cast<float>(found(1, 3)),
                                       static_cast<float>(found(2, 3)));
    KeyFrame carrier;
    carrier.setCamFromWorld(poseOf(orthonormalisedRows(R), t));
    poses.insert(poses.begin(), carrier);
}

bool Localizer::checkPoseSupport(const KeyFrame& keyFrame, const TooN::SE3<float>& pose, const Features& features,
                                 const Map& map, int minSupport, bool perMeasurement) {
    {
        // A map without points supports nothing, whatever the minimum.
        const MapReader reader(map);
        if (reader.getPoints().empty() || !reader.getPoints().back().get()) return false;
    }
    return static_cast<std::int64_t>(poseSupport(keyFrame, pose, features, map, perMeasurement)) > minSupport;
}

std::size_t Localizer::poseSupport(const KeyFrame& keyFrame, const TooN::SE3<float>& pose, const Features& features,
                                   const Map& map, bool perMeasurement) const {
    return supportingMatches(keyFrame, pose, features, map, perMeasurement).size();
}

std::vector<Match> Localizer::supportingMatches(const KeyFrame& keyFrame, const TooN::SE3<float>& pose,
                                                const Features& features, const Map& map, bool perMeasurement) const {
    const MapReader reader(map);
    const std::vector<MapPoint>& points = reader.getPoints();
    if (points.empty() || !points.back().get()) return {};

    // Every good point in front of the camera projected with the pose, once per descriptor it
    // brings (a point behind the camera would project to a mirrored pixel and support nothing).
    const CameraModel_<float>& camera = keyFrame->cameraModel;
    localization::DescriptorRows rows(localization::usableDescriptorWidth(points.back()->descriptor.size()));
    std::vector<TooN::Vector<2, float>> projections;
    for (const MapPoint& point : points) {
        if (!point.get() || point->bad) continue;
        const Vector3 x = pose * point.getWorldPos();
        if (!(x[2] > 0.0f)) continue;
        TooN::Vector<2, float> pixel;
        camera.projectPt(TooN::makeVector(x[0] / x[2], x[1] / x[2]), pixel);
        if (perMeasurement) {
            if (!reader.hasMapPoint(point)) continue;
            for (const auto& [measuringFrame, measurement] : reader.getMeasurements(point))
                if (rows.add(measurement.desc, measurement.orientation)) projections.push_back(pixel);
        } else if (rows.add(point->descriptor, point->orientation)) {
            projections.push_back(pixel);
        }
    }

    std::vector<TooN::Vector<2, float>> positions;
    positions.reserve(features.size());
    for (const std::shared_ptr<FeaturePoint>& feature : features) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        positions.push_back(feature ? feature->coordsPixel : TooN::makeVector(nan, nan));
    }
    const SpatialKNNMatcher matcher;
    const std::vector<std::vector<int>> candidates =
        matcher.calcKNearestNeighbours(projections, positions, kSupportNeighbours,
                                       static_cast<float>(configuration_.POSE_OUTLIER_THRESHOLD), TooN::Zeros);
    std::vector<Match> matches;
    matcher.candidateMatch(rows.matrix(), features, matches, kSupportMaxDistance, kSupportMaxRatio, candidates);
    matches = localization::keepDominantOrientation(matches, rows.orientations(), features);
    return localization::dropDuplicateFeatureMatches(matches);
}

bool Localizer::confirmPose(const KeyFrame& keyFrame, const TooN::SE3<float>& pose, const Features& features,
                            const Map& map, PoseCheck* check) const {
    const std::vector<Match> support = supportingMatches(keyFrame, pose, features, map, false);
    // The cells of a kSpreadGrid x kSpreadGrid grid over the picture that hold a supporting
    // feature: a wrong pose that fits a cluster of matches is supported in one corner only.
    const CameraModel_<float>& camera = keyFrame->cameraModel;
    const float width = camera.cameraWidth > 0 ? static_cast<float>(camera.cameraWidth) : 0.0f;
    const float height = camera.cameraHeight > 0 ? static_cast<float>(camera.cameraHeight) : 0.0f;
    std::array<bool, kSpreadGrid * kSpreadGrid> cells{};
    for (const Match& m : support) {
        if (m.trainIdx < 0 || static_cast<std::size_t>(m.trainIdx) >= features.size()) continue;
        const std::shared_ptr<FeaturePoint>& feature = features[static_cast<std::size_t>(m.trainIdx)];
        if (!feature || !(width > 0.0f && height > 0.0f)) continue;
        const TooN::Vector<2, float>& p = feature->coordsPixel;
        const int cx = std::clamp(static_cast<int>(p[0] / width * kSpreadGrid), 0, kSpreadGrid - 1);
        const int cy = std::clamp(static_cast<int>(p[1] / height * kSpreadGrid), 0, kSpreadGrid - 1);
        cells[static_cast<std::size_t>(cy * kSpreadGrid + cx)] = true;
    }
    // The cells the map itself is seen in from the pose: the share of them that holds support
    // is what a right pose shows, whatever part of the picture the map covers.
    std::array<int, kSpreadGrid * kSpreadGrid> seen{};
    if (width > 0.0f && height > 0.0f) {
        const MapReader reader(map);
        for (const MapPoint& point : reader.getPoints()) {
            if (!point.get() || point->bad) continue;
            const TooN::Vector<3, float> x = pose * point.getWorldPos();
            if (!(x[2] > 0.0f)) continue;
            TooN::Vector<2, float> pixel;
            camera.projectPt(TooN::makeVector(x[0] / x[2], x[1] / x[2]), pixel);
            if (!(pixel[0] >= 0.0f && pixel[1] >= 0.0f && pixel[0] < width && pixel[1] < height)) continue;
            const int cx = std::clamp(static_cast<int>(pixel[0] / width * kSpreadGrid), 0, kSpreadGrid - 1);
            const int cy = std::clamp(static_cast<int>(pixel[1] / height * kSpreadGrid), 0, kSpreadGrid - 1);
            seen[static_cast<std::size_t>(cy * kSpreadGrid + cx)] += 1;
        }
    }
    PoseCheck result;
    result.support = support.size();
    result.cells = static_cast<int>(std::count(cells.begin(), cells.end(), true));
    result.mapCells = static_cast<int>(std::count_if(seen.begin(), seen.end(), [](int n) { return n >= kSeenCellPoints; }));
    if (check) *check = result;
    return static_cast<std::int64_t>(result.support) > configuration_.MIN_INLIERS_POSE_SECOND_PASS &&
           result.cells >= kMinSpreadCells && result.cells * kSpreadShare >= result.mapCells;
}

}  // namespace ostrel

namespace ostrel {

Localizer::TrackedCheck Localizer::trackedCheck(const KeyFrame& keyFrame, const TooN::SE3<float>& pose,
                                                const Map& map, bool extended) const {
    TrackedCheck check;
    check.pose = pose;
    if (keyFrame.get() == nullptr || keyFrame->levels.empty()) return check;
    const CameraModel_<float>& camera = keyFrame->cameraModel;
    const SlamDescriptorTrackerConfiguration& c = trackerConfiguration_;

    // The map's points as a tracker's first frame has them: predicted where the pose puts them,
    // at their source level, with the descriptors of their measurements.
    std::vector<std::shared_ptr<SDTrackingPoint>> points;
    {
        const MapReader reader(map);
        for (const MapPoint& point : reader.getPoints()) {
            if (!point.get() || point->bad || !reader.hasMapPoint(point)) continue;
            auto tracked = std::make_shared<SDTrackingPoint>(point);
            tracked->worldPos = point.getWorldPos();
            if (!tracked->projectPoint(pose, camera)) continue;
            tracked->sceneLevel = std::clamp(point.getSourceLevel(), 0, 3);
            tracked->mapPointInitialized = point->isInitialized;
            for (const auto& [measuring, measurement] : reader.getMeasurements(point)) {
                DescriptorWithWorldPos descriptor;
                descriptor.descriptor = measurement.desc;
                descriptor.worldPos = measuring.getCamFromWorld().inverse().get_translation();
                descriptor.level = measurement.level;
                descriptor.angle = measurement.orientation;
                tracked->addMeasDescriptor(descriptor);
            }
            points.push_back(std::move(tracked));
        }
    }

    // The first frame's descriptor matching: an extended map's, or a fixed object map's. The
    // frame's features stay unmarked: the recognition run goes on with them.
    const float s = keyFrame->imageScaleFactors[0] > 0.0f ? keyFrame->imageScaleFactors[0] : 1.0f;
    const SpatialKNNMatcher matcher;
    if (extended) {
        matcher.matchSpatially(nullptr, keyFrame, points, true, c.INSTANT_MATCHING_RADIUS, c.INSTANT_MATCHING_THRESHOLD,
                               c.INSTANT_MATCHING_RATIO, c.INSTANT_MATCHING_FIXED_RANGE, false, nullptr);
    } else {
        matcher.matchSpatially(nullptr, keyFrame, points, true,
                               static_cast<int>(s * static_cast<float>(c.FIXED_MAP_MATCHING_RADIUS)),
                               c.FIXED_MAP_MATCHING_THRESHOLD, c.FIXED_MAP_MATCHING_RATIO,
                               c.FIXED_MAP_MATCHING_FIXED_RANGE, false, nullptr);
    }

    // The fine stage's estimate over what was found.
    std::vector<TrackingPoint*> found;
    for (const auto& point : points) {
        if (!point->found) continue;
        point->lossScale = !extended;
        found.push_back(point.get());
    }
    check.found = static_cast<int>(found.size());
    BundleBaal estimator;
    estimator.setIterations(30);
    estimator.setUseScaleFactors(true);
    if (extended) {
        estimator.setUseAdaptiveSigma(c.EXTEND_MAP_POSE_ADAPTIVE_SIGMA);
        estimator.setLossType(static_cast<EstimatorType>(c.EXTEND_MAP_POSE_LOSS_FUNC));
        estimator.setLossSigma(c.EXTEND_MAP_POSE_LOSS_SIGMA * s);
        const double t = c.EXTEND_MAP_POSE_OUTLIER_THRESHOLD * s;
        estimator.setOutlierThresholdSquared(t * t);
    } else {
        estimator.setUseAdaptiveSigma(true);
        estimator.setLossType(static_cast<EstimatorType>(c.FIXED_MAP_POSE_LOSS_FUNC));
        estimator.setLossSigma(c.FIXED_MAP_POSE_LOSS_SIGMA * s);
        const double t = c.FIXED_MAP_POSE_OUTLIER_THRESHOLD * s;
        estimator.setOutlierThresholdSquared(t * t);
    }
    TooN::SE3<float> estimate = pose;
    TrackingPointEstimation estimation;
    const PoseResult result = estimation.estimate(estimator, keyFrame, found, estimate);
    check.inliers = result.inlierCount;
    check.inlierRatio = result.inlierRatio;
    check.pose = estimate;
    check.passed = result.inlierCount > kTrackedMinInliers && result.inlierRatio > kTrackedMinInlierRatio &&
                   finitePose(estimate);
    std::vector<float> depths;
    for (const TrackingPoint* point : found) {
        if (!point->isInlier) continue;
        const float z = (estimate * point->worldPos)[2];
        if (z > 0.0f && std::isfinite(z)) depths.push_back(z);
    }
    if (!depths.empty() && finitePose(estimate)) {
        const auto middle = depths.begin() + static_cast<std::ptrdiff_t>(depths.size() / 2);
        std::nth_element(depths.begin(), middle, depths.end());
        const Vector3 moved = estimate.inverse().get_translation() - pose.inverse().get_translation();
        check.moved = std::sqrt(static_cast<double>(moved * moved)) / static_cast<double>(*middle);
        const TooN::Vector<3, float> turn = (estimate.get_rotation() * pose.get_rotation().inverse()).ln();
        check.turned = std::sqrt(static_cast<double>(turn * turn)) * 180.0 / 3.14159265358979323846;
    }
    return check;
}

bool Localizer::TrackedCheck::holds() const {
    return passed && moved <= kTrackedAgreement && turned <= kTrackedTurn;
}

}  // namespace ostrel
