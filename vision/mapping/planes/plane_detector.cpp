#include "vision/mapping/planes/plane_detector.h"

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>
#include <unordered_map>

#include "vision/config/reconstruction.h"
#include "vision/mapping/plane.h"
#include "vision/mapping/planes/plane_confidence.h"
#include "vision/mapping/planes/point_grid.h"

namespace recon {
namespace {

using Eigen::Vector2f;
using Eigen::Vector3f;

constexpr float kHorizontalCosine = 0.9396926f;  // cos 20 degrees
constexpr float kVerticalCosine = 0.34202015f;   // cos 70 degrees
constexpr int kNeighbourRings = 8;
constexpr int kDensityCellGroup = 4;
constexpr float kSparseCellCap = 2.0f;
constexpr double kBoxQuantile = 0.02;
constexpr float kBoxWidening = 0.5f;
constexpr std::uint32_t kSearchSeed = 5489u;
constexpr double kMaxIterationFactor = 100.0;
constexpr double kLeastDrawsAfterBest = 50;
constexpr double kNearBestShare = 0.8;
constexpr int kKeepWithinRounds = 4;

TooN::Vector<3, float> toToon(const Vector3f& v) { return TooN::makeVector(v.x(), v.y(), v.z()); }
Vector3f fromToon(const TooN::Vector<3, float>& v) { return {v[0], v[1], v[2]}; }

float tolerance() { return Reconstruction::_degenerateTolerance[0]; }

// The area of a simple polygon (shoelace formula).
double polygonArea(const std::vector<Vector2f>& polygon) {
    double twice = 0.0;
    for (std::size_t i = 0, n = polygon.size(); i < n; ++i) {
        const Vector2f& a = polygon[i];
        const Vector2f& b = polygon[(i + 1) % n];
        twice += static_cast<double>(a.x()) * b.y() - static_cast<double>(b.x()) * a.y();
    }
    return std::abs(twice) / 2.0;
}

// Linear from `from` to `to` while x goes from a to b, constant outside.
double ramp(double x, double a, double b, double from, double to) {
    if (!(x > a)) return from;
    if (x >= b) return to;
    return from + (to - from) * (x - a) / (b - a);
}

struct CellKey {
    std::int64_t x, y, z;
    bool operator==(const CellKey&) const = default;
};
struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const {
        const auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
        return std::hash<std::uint64_t>()(u(k.x) * 73856093u ^ u(k.y) * 19349663u ^ u(k.z) * 83492791u);
    }
};

// The points of the pass after selection and clustering, with their neighbourhoods.
struct Cloud {
    std::vector<Vector3f> points;
    std::vector<int> representativeOf;  // per input point: its point here, -1 when not selected
    std::vector<float> neighbourMean;   // mean distance to the kNeighbours nearest
    std::vector<float> nearestDistance;
    std::vector<float> working;         // working neighbour distance
    std::vector<int> sampleNeighbours;  // kSampleNeighbours per point, -1 padded
    std::vector<int> owner;             // slot of the plane a point belongs to, -1 for none
    std::vector<char> seedable;
};

// A plane while the pass builds it.
struct Candidate {
    bool alive = true;
    int id = -1;
    Vector3f centre = Vector3f::Zero();
    Vector3f normal = Vector3f::UnitZ();
    Vector3f axisX = Vector3f::UnitX();
    float band = 0;  // vertical inlier distance
    float regionLimit = 0;
    std::vector<int> points;
    // From evaluate().
    std::vector<Vector2f> hull;  // around centre, in axisX / axisY
    Eigen::Vector4f extent = Eigen::Vector4f::Zero();  // min u, max u, min v, max v
    float distMaxHoriz = 0;
    float pointsDistMean = 0, pointsDistMax = 0;
    double quality = 0;
    double confidence = 0;
    int type = 0;
    // Points over the hull (of any plane or none) beyond the band but within the outlier band.
    int beside = 0;
    float besideBand = 0;

    Vector3f axisY() const { return normal.cross(axisX); }
    Vector2f uv(const Vector3f& p) const {
        const Vector3f d = p - centre;
        return {d.dot(axisX), d.dot(axisY())};
    }
    float area() const { return (extent[1] - extent[0]) * (extent[3] - extent[2]); }
};

class Pass {
public:
    Pass(const ostrel::ReconstructionConfiguration& config, int& nextId, const PlaneDetectionInput& input)
        : config_(config), nextId_(nextId), input_(input), rng_(kSearchSeed) {}

    PlaneDetectionResult run();

private:
    void select(PlaneDetectionResult& result);
    void estimateDensity(PlaneDetectionResult& result);
    void growKeptPlanes();
    void searchNewPlanes();
    void mergePlanes();
    void check(double threshold);

    bool fit(Candidate& c) const;
    void orient(Candidate& c) const;
    void grow(Candidate& c, double limitFactor);
    // Narrows a plane to the points within `band` of it, refitting it on them.
    void keepWithin(Candidate& c, float band);
    void evaluate(Candidate& c) const;
    // Whether the centre of `inner` lies within the extent rectangle of `outer`.
    static bool withinExtent(const Candidate& inner, const Candidate& outer);
    int adopt(Candidate c);
    void release(int slot, bool stillSeedable);
    Plane toPlane(const Candidate& c) const;

    const ostrel::ReconstructionConfiguration& config_;
    int& nextId_;
    const PlaneDetectionInput& input_;
    std::minstd_rand rng_;
    Cloud cloud_;
    std::unique_ptr<PointGrid> grid_;
    std::vector<Candidate> planes_;
    Vector3f unitGravity_ = Vector3f::Zero();
    double boxVolume_ = 1.0;  // of the valid points' 2nd to 98th percentiles; 0 when flat
};

// ---- selection and density ----

void Pass::select(PlaneDetectionResult& result) {
    const std::size_t n = input_.cloud.size();
    const bool withCounts = input_.keyFrameCounts.size() == n;
    const bool withParallax = input_.maxParallax.size() == n;
    PlaneDetectionCounts& counts = result.counts;
    counts.total = static_cast<int>(std::min<std::size_t>(n, INT32_MAX));
    std::vector<int> valid;
    for (std::size_t i = 0; i < n; ++i) {
        const Vector3f& p = input_.cloud[i];
        if (!p.allFinite() || p.cwiseAbs().maxCoeff() > PlaneDetector::kMaxCoordinate) continue;
        ++counts.initialized;
        const bool measured = !withCounts || input_.keyFrameCounts[i] >= config_.pointsKeyframesMin;
        const bool parallax = !withParallax || input_.maxParallax[i] >= static_cast<float>(config_.pointsParallaxMin);
        counts.validMeasurements += measured ? 1 : 0;
        counts.validParallax += parallax ? 1 : 0;
        if (measured && parallax) valid.push_back(static_cast<int>(i));
    }
    counts.valid = static_cast<int>(valid.size());

    // The bounding box from the percentiles of the valid points.
    Vector3f lo = Vector3f::Zero(), hi = Vector3f::Zero();
    if (!valid.empty()) {
        std::vector<float> values(valid.size());
        for (int a = 0; a < 3; ++a) {
            for (std::size_t k = 0; k < valid.size(); ++k) values[k] = input_.cloud[static_cast<std::size_t>(valid[k])][a];
            const auto at = [&](double q) {
                const std::size_t k = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1));
                std::nth_element(values.begin(), values.begin() + static_cast<long>(k), values.end());
                return values[k];
            };
            const float low = at(kBoxQuantile), high = at(1.0 - kBoxQuantile);
            boxVolume_ *= static_cast<double>(high - low);
            lo[a] = low - kBoxWidening * (high - low);
            hi[a] = high + kBoxWidening * (high - low);
        }
    }

    cloud_.representativeOf.assign(n, -1);
    std::vector<Vector3f> inBox;
    std::vector<int> inBoxSource;
    for (int i : valid) {
        const Vector3f& p = input_.cloud[static_cast<std::size_t>(i)];
        if ((p.array() < lo.array()).any() || (p.array() > hi.array()).any()) continue;
        inBox.push_back(p);
        inBoxSource.push_back(i);
    }
    counts.validInBoundingBox = static_cast<int>(inBox.size());
    if (inBox.size() > PlaneDetector::kMaxPassPoints) {
        // A seeded uniform selection, kept in input order.
        std::vector<std::size_t> order(inBox.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::minstd_rand thinning(kSearchSeed);
        for (std::size_t k = 0; k < PlaneDetector::kMaxPassPoints; ++k) {
            std::uniform_int_distribution<std::size_t> pick(k, order.size() - 1);
            std::swap(order[k], order[pick(thinning)]);
        }
        order.resize(PlaneDetector::kMaxPassPoints);
        std::sort(order.begin(), order.end());
        std::vector<Vector3f> keptPoints;
        std::vector<int> keptSource;
        keptPoints.reserve(order.size());
        keptSource.reserve(order.size());
        for (const std::size_t k : order) {
            keptPoints.push_back(inBox[k]);
            keptSource.push_back(inBoxSource[k]);
        }
        inBox = std::move(keptPoints);
        inBoxSource = std::move(keptSource);
    }

    // Clustering: a point near one taken before is absorbed by it. Only the points taken are
    // kept in the cells, so a position repeated many times costs no more than once.
    const double merge = config_.pointClusteringDistThresh;
    std::unordered_map<CellKey, std::vector<int>, CellKeyHash> takenByCell;
    const auto cellOf = [&](const Vector3f& p) {
        // Clamped: a tiny distance from a configuration text must not overflow the cell keys.
        const auto at = [&](float v) { return static_cast<std::int64_t>(std::clamp(std::floor(v / merge), -4e18, 4e18)); };
        return CellKey{at(p.x()), at(p.y()), at(p.z())};
    };
    for (std::size_t i = 0; i < inBox.size(); ++i) {
        int absorber = -1;
        if (merge > 0.0 && std::isfinite(merge)) {
            const CellKey c = cellOf(inBox[i]);
            float best = static_cast<float>(merge * merge);
            for (std::int64_t dx = -1; dx <= 1; ++dx)
                for (std::int64_t dy = -1; dy <= 1; ++dy)
                    for (std::int64_t dz = -1; dz <= 1; ++dz) {
                        const auto found = takenByCell.find({c.x + dx, c.y + dy, c.z + dz});
                        if (found == takenByCell.end()) continue;
                        for (int t : found->second) {
                            const float d = (cloud_.points[static_cast<std::size_t>(t)] - inBox[i]).squaredNorm();
                            if (d < best) {
                                best = d;
                                absorber = t;
                            }
                        }
                    }
            if (absorber < 0) takenByCell[c].push_back(static_cast<int>(cloud_.points.size()));
        }
        if (absorber < 0) {
            absorber = static_cast<int>(cloud_.points.size());
            cloud_.points.push_back(inBox[i]);
        }
        cloud_.representativeOf[static_cast<std::size_t>(inBoxSource[i])] = absorber;
    }
}

void Pass::estimateDensity(PlaneDetectionResult& result) {
    const std::size_t n = cloud_.points.size();
    cloud_.owner.assign(n, -1);
    cloud_.seedable.assign(n, 1);
    cloud_.neighbourMean.assign(n, 0.0f);
    cloud_.nearestDistance.assign(n, 0.0f);
    cloud_.working.assign(n, 0.0f);
    cloud_.sampleNeighbours.assign(n * PlaneDetector::kSampleNeighbours, -1);
    if (n < 2) {
        grid_ = std::make_unique<PointGrid>(cloud_.points, 1.0f);
        return;
    }
    // Cells of about two points each on a surface through the box.
    Vector3f lo = cloud_.points.front(), hi = lo;
    for (const Vector3f& p : cloud_.points) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    const float extent = (hi - lo).maxCoeff();
    grid_ = std::make_unique<PointGrid>(cloud_.points, 2.0f * extent / std::sqrt(static_cast<float>(n)));

    std::vector<std::pair<float, int>> near;
    double sum = 0;
    int counted = 0;
    for (std::size_t i = 0; i < n; ++i) {
        grid_->nearest(static_cast<int>(i), PlaneDetector::kSampleNeighbours, kNeighbourRings, near);
        for (std::size_t k = 0; k < near.size(); ++k)
            cloud_.sampleNeighbours[i * PlaneDetector::kSampleNeighbours + k] = near[k].second;
        if (near.empty()) continue;
        const std::size_t k = std::min<std::size_t>(near.size(), PlaneDetector::kNeighbours);
        float mean = 0;
        for (std::size_t j = 0; j < k; ++j) mean += near[j].first;
        cloud_.neighbourMean[i] = mean / static_cast<float>(k);
        cloud_.nearestDistance[i] = near.front().first;
        sum += cloud_.neighbourMean[i];
        ++counted;
    }
    const double knnMean = counted > 0 ? sum / counted : 0.0;
    result.knnDistMean = knnMean;
    const double scale = ramp(knnMean, config_.pointDensityEstimationkNNScaleKNNBegin,
                              config_.pointDensityEstimationkNNScaleKNNEnd, config_.pointDensityEstimationkNNScaleBegin,
                              config_.pointDensityEstimationkNNScaleEnd);
    // Isolated points (no neighbour within the rings) take the cloud's mean.
    for (std::size_t i = 0; i < n; ++i)
        if (cloud_.neighbourMean[i] == 0.0f) cloud_.neighbourMean[i] = static_cast<float>(knnMean);

    // Mean per density cell, capped for the sparsest cells.
    std::unordered_map<std::int64_t, std::pair<double, int>> cells;
    const auto cellKey = [&](std::size_t i) {
        const Eigen::Vector3i c = grid_->cellOf(cloud_.points[i]) / kDensityCellGroup;
        return (static_cast<std::int64_t>(c.x()) << 34) | (static_cast<std::int64_t>(c.y()) << 17) | c.z();
    };
    for (std::size_t i = 0; i < n; ++i) {
        auto& cell = cells[cellKey(i)];
        cell.first += cloud_.neighbourMean[i];
        ++cell.second;
    }
    const float cap = kSparseCellCap * static_cast<float>(knnMean);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& cell = cells[cellKey(i)];
        const float mean = static_cast<float>(cell.first / cell.second);
        cloud_.working[i] = std::min(mean, cap) * static_cast<float>(scale);
    }
}

// ---- fitting, growing, evaluating ----

bool Pass::fit(Candidate& c) const {
    if (c.points.size() < 3) return false;
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (int i : c.points) mean += cloud_.points[static_cast<std::size_t>(i)].cast<double>();
    mean /= static_cast<double>(c.points.size());
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (int i : c.points) {
        const Eigen::Vector3d d = cloud_.points[static_cast<std::size_t>(i)].cast<double>() - mean;
        scatter += d * d.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
    if (solver.info() != Eigen::Success) return false;
    const Eigen::Vector3d values = solver.eigenvalues();  // ascending
    // Collinear or coincident points span no plane.
    if (!(values[1] > static_cast<double>(tolerance()) * values[2])) return false;
    const Vector3f normal = solver.eigenvectors().col(0).cast<float>().normalized();
    const Vector3f major = solver.eigenvectors().col(2).cast<float>().normalized();
    if (!normal.allFinite() || !major.allFinite()) return false;
    const bool flipped = c.normal.dot(normal) < 0.0f;
    c.centre = mean.cast<float>();
    c.normal = flipped ? Vector3f(-normal) : normal;
    c.axisX = major;
    orient(c);
    return true;
}

void Pass::orient(Candidate& c) const {
    bool flip = false;
    if (input_.hasViewpoint && input_.viewpoint.allFinite()) {
        flip = c.normal.dot(input_.viewpoint - c.centre) < 0.0f;
    } else if (!unitGravity_.isZero()) {
        flip = c.normal.dot(unitGravity_) > 0.0f;
    }
    if (flip) c.normal = -c.normal;
    // The first axis in the plane, exactly orthogonal to the normal.
    c.axisX = (c.axisX - c.axisX.dot(c.normal) * c.normal).normalized();
    if (!c.axisX.allFinite()) c.axisX = c.normal.unitOrthogonal();
}

void Pass::grow(Candidate& c, double limitFactor) {
    const int slot = static_cast<int>(&c - planes_.data());
    const auto spacing = [&] {
        double mean = 0;
        float largest = 0;
        for (int i : c.points) {
            mean += cloud_.nearestDistance[static_cast<std::size_t>(i)];
            largest = std::max(largest, cloud_.nearestDistance[static_cast<std::size_t>(i)]);
        }
        c.pointsDistMean = static_cast<float>(mean / std::max<std::size_t>(c.points.size(), 1));
        c.pointsDistMax = largest;
        c.regionLimit = std::min(static_cast<float>(limitFactor) * c.pointsDistMean,
                                 static_cast<float>(config_.regionGrowingPointsDistMaxRelativeToPlanePointsDistMax) *
                                     c.pointsDistMax);
    };
    spacing();
    std::deque<int> frontier(c.points.begin(), c.points.end());
    std::size_t refitAt = 2 * c.points.size();
    while (!frontier.empty()) {
        const int q = frontier.front();
        frontier.pop_front();
        grid_->forEachWithin(cloud_.points[static_cast<std::size_t>(q)], c.regionLimit, [&](int j, float) {
            int& owner = cloud_.owner[static_cast<std::size_t>(j)];
            if (owner >= 0) return;
            if (std::abs(c.normal.dot(cloud_.points[static_cast<std::size_t>(j)] - c.centre)) > c.band) return;
            owner = slot;
            c.points.push_back(j);
            frontier.push_back(j);
        });
        if (c.points.size() >= refitAt) {
            fit(c);
            spacing();
            refitAt = 2 * c.points.size();
        }
    }
    fit(c);
    // Points the final fit leaves outside the band go back.
    std::vector<int> kept;
    kept.reserve(c.points.size());
    for (int i : c.points) {
        if (std::abs(c.normal.dot(cloud_.points[static_cast<std::size_t>(i)] - c.centre)) <= c.band) {
            kept.push_back(i);
        } else {
            cloud_.owner[static_cast<std::size_t>(i)] = -1;
        }
    }
    c.points.swap(kept);
    spacing();
    // From now on the plane's vertical inlier distance is what its inliers show: the largest
    // distance of one from the plane (so that a kept plane's widened band does not compound).
    float largest = 0.0f;
    for (int i : c.points) largest = std::max(largest, std::abs(c.normal.dot(cloud_.points[static_cast<std::size_t>(i)] - c.centre)));
    if (largest > 0.0f) c.band = largest;
}

void Pass::keepWithin(Candidate& c, float band) {
    if (!(band > 0.0f) || !std::isfinite(band) || !(c.band > band)) return;
    const int slot = static_cast<int>(&c - planes_.data());
    // Points beyond the band of the fit go back, and the rest is fitted again, until no point
    // goes: a few rounds bring a plane tilted by what it took in back onto its own points.
    for (int round = 0; round < kKeepWithinRounds; ++round) {
        std::vector<int> kept;
        kept.reserve(c.points.size());
        for (int i : c.points) {
            if (std::abs(c.normal.dot(cloud_.points[static_cast<std::size_t>(i)] - c.centre)) <= band) {
                kept.push_back(i);
            } else if (cloud_.owner[static_cast<std::size_t>(i)] == slot) {
                cloud_.owner[static_cast<std::size_t>(i)] = -1;
            }
        }
        const bool dropped = kept.size() != c.points.size();
        c.points.swap(kept);
        if (!dropped || !fit(c)) break;
    }
    c.band = band;
}

void Pass::evaluate(Candidate& c) const {
    c.type = planeTypeOf(c.normal, unitGravity_);
    std::vector<Vector2f> uvs;
    uvs.reserve(c.points.size());
    double distanceSum = 0;
    c.distMaxHoriz = 0;
    for (int i : c.points) {
        const Vector3f& p = cloud_.points[static_cast<std::size_t>(i)];
        uvs.push_back(c.uv(p));
        c.distMaxHoriz = std::max(c.distMaxHoriz, uvs.back().norm());
        distanceSum += std::abs(c.normal.dot(p - c.centre));
    }
    c.extent = Eigen::Vector4f::Zero();
    if (!uvs.empty()) {
        c.extent = {uvs[0].x(), uvs[0].x(), uvs[0].y(), uvs[0].y()};
        for (const Vector2f& uv : uvs) {
            c.extent[0] = std::min(c.extent[0], uv.x());
            c.extent[1] = std::max(c.extent[1], uv.x());
            c.extent[2] = std::min(c.extent[2], uv.y());
            c.extent[3] = std::max(c.extent[3], uv.y());
        }
    }
    c.hull = convexHull(uvs);

    // Outliers: points over the hull beyond the band.
    const float outlierBand = static_cast<float>(config_.planePointsOutlierDistMaxVertRelativeToDistMaxVert) * c.band;
    const float extendedBand =
        static_cast<float>(config_.planePointsOutlierExtendedDistMaxVertRelativeToDistMaxVert) * c.band;
    std::vector<TooN::Vector<2, float>> polygon;
    for (const Vector2f& h : c.hull) polygon.push_back(TooN::makeVector(h.x(), h.y()));
    int outliers = 0, extended = 0;
    if (polygon.size() >= 3) {
        grid_->forEachWithin(c.centre, std::sqrt(c.distMaxHoriz * c.distMaxHoriz + extendedBand * extendedBand),
                             [&](int j, float) {
                                 const Vector3f& p = cloud_.points[static_cast<std::size_t>(j)];
                                 const float d = std::abs(c.normal.dot(p - c.centre));
                                 if (d <= c.band || d > extendedBand || !insideConvexPolygon(polygon, c.uv(p))) return;
                                 (d <= outlierBand ? outliers : extended) += 1;
                             });
    }
    c.beside = outliers;
    c.besideBand = outlierBand;
    const double inliers = static_cast<double>(c.points.size());
    const double ratio = inliers > 0 ? inliers / (inliers + outliers + 0.5 * extended) : 0.0;
    const double flatness =
        inliers > 0 && c.band > 0 ? std::clamp(1.0 - distanceSum / inliers / c.band, 0.0, 1.0) : 0.0;
    c.quality = confidenceQualityTerm(ratio * flatness, config_);
    const float shorter = std::min(c.extent[1] - c.extent[0], c.extent[3] - c.extent[2]);
    const double aspect = c.band > 0 ? shorter / c.band : 0.0;
    c.confidence = confidencePointsTerm(static_cast<int>(c.points.size()), config_) + c.quality +
                   confidenceOrientationTerm(c.type) + confidenceFlatnessTerm(aspect);
}

int Pass::adopt(Candidate c) {
    const int slot = static_cast<int>(planes_.size());
    for (int i : c.points) cloud_.owner[static_cast<std::size_t>(i)] = slot;
    planes_.push_back(std::move(c));
    return slot;
}

void Pass::release(int slot, bool stillSeedable) {
    Candidate& c = planes_[static_cast<std::size_t>(slot)];
    for (int i : c.points) {
        if (cloud_.owner[static_cast<std::size_t>(i)] == slot) cloud_.owner[static_cast<std::size_t>(i)] = -1;
        if (!stillSeedable) cloud_.seedable[static_cast<std::size_t>(i)] = 0;
    }
    c.points.clear();
    c.alive = false;
    c.confidence = 0;
}

// ---- the steps ----

void Pass::growKeptPlanes() {
    std::vector<const Plane*> kept;
    for (const Plane& p : input_.keptPlanes) kept.push_back(&p);
    std::stable_sort(kept.begin(), kept.end(), [](const Plane* a, const Plane* b) { return a->confidence > b->confidence; });
    for (const Plane* old : kept) {
        Candidate c;
        c.id = old->id;
        c.centre = fromToon(old->center);
        c.normal = fromToon(old->normal);
        c.axisX = fromToon(old->axisX);
        if (!c.centre.allFinite() || !c.normal.allFinite() || !(c.normal.norm() > 0.5f)) continue;
        c.band = old->distMaxVert * static_cast<float>(keptPlaneGrowthScale(old->qualityTerm, config_));
        if (!(c.band > 0.0f) || !std::isfinite(c.band)) continue;
        const std::vector<TooN::Vector<2, float>>& hull = old->hull.pointsUV;
        const float reach = std::sqrt(old->distMaxHoriz * old->distMaxHoriz + c.band * c.band);
        const int slot = adopt(c);
        Candidate& grown = planes_.back();
        grid_->forEachWithin(grown.centre, reach, [&](int j, float) {
            if (cloud_.owner[static_cast<std::size_t>(j)] >= 0) return;
            const Vector3f& p = cloud_.points[static_cast<std::size_t>(j)];
            if (std::abs(grown.normal.dot(p - grown.centre)) > grown.band) return;
            if (hull.size() >= 3 && !insideConvexPolygon(hull, grown.uv(p))) return;
            cloud_.owner[static_cast<std::size_t>(j)] = slot;
            grown.points.push_back(j);
        });
        if (!fit(grown)) {
            release(slot, true);
            continue;
        }
        grow(grown, config_.regionGrowingPointsDistMaxRelativeToPlanePointsDistMean);
        // The widened band only finds the plane's points again after the map moved them. The
        // plane keeps the band it had: grown with the widened one, it took in whatever stood
        // near it (a box's sides, a table's legs), tilted towards them, and its next pass widened
        // the wider band again, so the plane drifted off the points that hold it.
        keepWithin(grown, old->distMaxVert);
        evaluate(grown);
        // A kept plane that fails leaves its points to the search for new planes.
        if (static_cast<int>(grown.points.size()) < config_.planePointsInliersMin ||
            grown.confidence < config_.planeConfidenceThreshIntermediate)
            release(slot, true);
    }
}

void Pass::searchNewPlanes() {
    const std::size_t n = cloud_.points.size();
    const auto unassignedCount = [&] {
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; ++i) count += cloud_.owner[i] < 0 ? 1 : 0;
        return count;
    };
    // The factors are capped so that a configuration text cannot make a pass endless.
    const auto factor = [](double f) { return std::isfinite(f) ? std::clamp(f, 0.0, kMaxIterationFactor) : 0.0; };
    const double budget =
        std::max(5000.0, factor(config_.ransacHypothesisFindingIterationsTotalMaxRelativeToPoints) *
                             static_cast<double>(unassignedCount()));
    double used = 0;
    const int minimum = std::max(config_.planePointsInliersMin, 3);
    std::vector<int> seeds;
    int failedInARow = 0;
    while (used < budget && failedInARow < PlaneDetector::kFailedSearchesInARow) {
        seeds.clear();
        for (std::size_t i = 0; i < n; ++i)
            if (cloud_.owner[i] < 0 && cloud_.seedable[i]) seeds.push_back(static_cast<int>(i));
        if (static_cast<int>(seeds.size()) < minimum) return;
        const double searchLimit = std::max(
            1000.0, std::trunc(factor(config_.ransacHypothesisFindingIterationsMaxRelativeToPoints) *
                               static_cast<double>(unassignedCount())));

        Candidate best;
        int bestInliers = 0;
        // The best hypothesis is the one whose band holds the most points beyond what the slabs
        // beside it hold for the same thickness (its excess): a raw count favours the widest
        // bands (those of sparse cells) and planes that cross a dense one, whose band meets that
        // plane's points along a strip as the slabs beside it do.
        double bestExcess = 0.0;
        // Before a hypothesis reaches the least inlier count: the draws after which a plane of
        // that many points would have been seeded with kSearchConfidence.
        const double seedable = static_cast<double>(seeds.size());
        double needed = std::min(searchLimit, std::ceil(std::log(1.0 - PlaneDetector::kSearchConfidence) /
                                                        std::log1p(-std::min(0.999, minimum / seedable))));
        for (int attempt = 0; attempt < PlaneDetector::kSearchAttempts && bestInliers < minimum; ++attempt) {
            const float widening = 1.0f + 0.25f * static_cast<float>(attempt);
            const double iterations = std::min(searchLimit, budget - used);
            double sinceBest = 0, nearBest = 0;
            for (double it = 0; it < iterations && it < needed; ++it) {
                used += 1;
                // Once a hypothesis has enough inliers, the draws since it tell how often one
                // nearly as good comes up; the search ends when a better one would have come up
                // with kSearchConfidence had it been as common.
                if (bestInliers >= minimum && sinceBest >= kLeastDrawsAfterBest) {
                    const double common = std::max(nearBest, 1.0) / sinceBest;
                    if (common >= 1.0 || sinceBest >= std::log(1.0 - PlaneDetector::kSearchConfidence) / std::log1p(-common))
                        break;
                }
                sinceBest += 1;
                const int a = seeds[rng_() % seeds.size()];
                const int* around = &cloud_.sampleNeighbours[static_cast<std::size_t>(a) * PlaneDetector::kSampleNeighbours];
                int found = 0;
                while (found < PlaneDetector::kSampleNeighbours && around[found] >= 0) ++found;
                if (found < 2) continue;
                const int b = around[rng_() % static_cast<unsigned>(found)];
                const int c = around[rng_() % static_cast<unsigned>(found)];
                if (b == c) continue;
                const Vector3f& pa = cloud_.points[static_cast<std::size_t>(a)];
                const Vector3f& pb = cloud_.points[static_cast<std::size_t>(b)];
                const Vector3f& pc = cloud_.points[static_cast<std::size_t>(c)];
                const float work = widening * std::max({cloud_.working[static_cast<std::size_t>(a)],
                                                        cloud_.working[static_cast<std::size_t>(b)],
                                                        cloud_.working[static_cast<std::size_t>(c)]});
                const float spread = static_cast<float>(config_.ransacHypothesisDistMaxRelativeToKNN) * work;
                const Vector3f weights = fromToon(Reconstruction::_searchAxisWeights);
                if ((pb - pa).cwiseProduct(weights).norm() > spread || (pc - pa).cwiseProduct(weights).norm() > spread ||
                    (pc - pb).cwiseProduct(weights).norm() > spread)
                    continue;
                const Vector3f cross = (pb - pa).cross(pc - pa);
                if (!(cross.norm() > tolerance() * (pb - pa).norm() * (pc - pa).norm())) continue;
                const Vector3f normal = cross.normalized();
                const Vector3f centre = (pa + pb + pc) / 3.0f;
                const float band = static_cast<float>(config_.planePointsInlierDistMaxVertRelativeToKNN) * work;
                const float radius = static_cast<float>(config_.ransacPointsDistMaxHorizRelativeToDistMaxVert) * band;
                const float besideBand = PlaneDetector::kHypothesisBesideBands * band;
                int inliers = 0, beside = 0;
                grid_->forEachWithin(centre, radius, [&](int j, float) {
                    if (cloud_.owner[static_cast<std::size_t>(j)] >= 0) return;
                    const float d = std::abs(normal.dot(cloud_.points[static_cast<std::size_t>(j)] - centre));
                    if (d <= band)
                        ++inliers;
                    else if (d <= besideBand)
                        ++beside;
                });
                const double excess =
                    besideBand > band ? inliers - beside * static_cast<double>(band) / (besideBand - band) : inliers;
                if (inliers < minimum) continue;
                if (excess >= kNearBestShare * bestExcess) nearBest += 1;
                if (excess > bestExcess) {
                    if (excess > bestExcess / kNearBestShare) sinceBest = nearBest = 0;
                    bestExcess = excess;
                    bestInliers = inliers;
                    best.centre = centre;
                    best.normal = normal;
                    best.band = band;
                    best.regionLimit = radius;
                }
            }
            if (used >= budget) break;
        }
        if (bestInliers < minimum) return;

        // The hypothesis's inliers become the plane's seed.
        Candidate c;
        c.centre = best.centre;
        c.normal = best.normal;
        c.axisX = best.normal.unitOrthogonal();
        c.band = best.band;
        const int slot = adopt(c);
        Candidate& plane = planes_.back();
        grid_->forEachWithin(best.centre, best.regionLimit, [&](int j, float) {
            if (cloud_.owner[static_cast<std::size_t>(j)] < 0 &&
                std::abs(best.normal.dot(cloud_.points[static_cast<std::size_t>(j)] - best.centre)) <= best.band) {
                cloud_.owner[static_cast<std::size_t>(j)] = slot;
                plane.points.push_back(j);
            }
        });
        if (!fit(plane)) {
            release(slot, false);
            ++failedInARow;
            continue;
        }
        grow(plane, config_.regionGrowingPointsDistMaxRelativeToPlanePointsDistMeanInit);
        evaluate(plane);
        if (static_cast<int>(plane.points.size()) < config_.planePointsInliersMin ||
            plane.confidence < config_.planeConfidenceThreshIntermediate) {
            release(slot, false);
            ++failedInARow;
            continue;
        }
        failedInARow = 0;
        plane.id = nextId_++;
    }
}

bool Pass::withinExtent(const Candidate& inner, const Candidate& outer) {
    const Vector2f uv = outer.uv(inner.centre);
    return uv.x() >= outer.extent[0] && uv.x() <= outer.extent[1] && uv.y() >= outer.extent[2] &&
           uv.y() <= outer.extent[3];
}

void Pass::mergePlanes() {
    const float parallel = static_cast<float>(std::cos(PlaneDetector::kMergeAngleDegrees * std::numbers::pi / 180.0));
    const float outlierFactor = static_cast<float>(config_.planePointsOutlierDistMaxVertRelativeToDistMaxVert);
    bool merged = true;
    while (merged) {
        merged = false;
        for (std::size_t i = 0; i < planes_.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < planes_.size() && !merged; ++j) {
                const Candidate& a = planes_[i];
                const Candidate& b = planes_[j];
                if (!a.alive || !b.alive) continue;
                if (std::abs(a.normal.dot(b.normal)) < parallel) continue;
                if (std::abs(a.normal.dot(b.centre - a.centre)) > outlierFactor * a.band ||
                    std::abs(b.normal.dot(a.centre - b.centre)) > outlierFactor * b.band)
                    continue;
                const Candidate& stronger = a.confidence >= b.confidence ? a : b;
                Candidate m;
                m.id = stronger.id;
                m.normal = stronger.normal;
                m.axisX = stronger.axisX;
                m.band = std::max(a.band, b.band);
                m.points = a.points;
                m.points.insert(m.points.end(), b.points.begin(), b.points.end());
                if (!fit(m)) continue;
                std::vector<int> inBand;
                for (int p : m.points)
                    if (std::abs(m.normal.dot(cloud_.points[static_cast<std::size_t>(p)] - m.centre)) <= m.band)
                        inBand.push_back(p);
                m.points.swap(inBand);
                if (m.points.size() < 3 || !fit(m)) continue;
                m.pointsDistMean = std::max(a.pointsDistMean, b.pointsDistMean);
                m.pointsDistMax = std::max(a.pointsDistMax, b.pointsDistMax);
                m.regionLimit = std::max(a.regionLimit, b.regionLimit);
                evaluate(m);
                if (!mergeAccepted({a.confidence, a.area()}, {b.confidence, b.area()}, {m.confidence, m.area()},
                                   static_cast<int>(m.points.size()), config_,
                                   withinExtent(a, b) || withinExtent(b, a)))
                    continue;
                release(static_cast<int>(j), true);
                release(static_cast<int>(i), true);
                for (int p : m.points) cloud_.owner[static_cast<std::size_t>(p)] = static_cast<int>(i);
                planes_[i] = std::move(m);
                merged = true;
            }
        }
    }
}

void Pass::check(double threshold) {
    // The density of what no plane explains, spread over the box of the valid points.
    std::size_t unassigned = 0;
    for (const int owner : cloud_.owner) unassigned += owner < 0 ? 1 : 0;
    const double noiseDensity =
        boxVolume_ > 0.0 && std::isfinite(boxVolume_) ? static_cast<double>(unassigned) / boxVolume_ : 0.0;
    for (std::size_t s = 0; s < planes_.size(); ++s) {
        const Candidate& c = planes_[s];
        if (!c.alive) continue;
        const double fromNoise = noiseDensity * 2.0 * static_cast<double>(c.band) * polygonArea(c.hull);
        // What the slabs beside the band hold over the hull, scaled to the band's thickness.
        const double fromBeside =
            c.besideBand > c.band ? c.beside * static_cast<double>(c.band) / (c.besideBand - c.band) : 0.0;
        const double points = static_cast<double>(c.points.size());
        if (static_cast<int>(c.points.size()) < config_.planePointsInliersMin ||
            (c.confidence != 0.0 && c.confidence < threshold) || points < PlaneDetector::kNoiseSupportFactor * fromNoise ||
            points < PlaneDetector::kContrastSupportFactor * fromBeside)
            release(static_cast<int>(s), false);
    }
}

Plane Pass::toPlane(const Candidate& c) const {
    Plane p;
    p.id = c.id;
    p.type = c.type;
    p.center = toToon(c.centre);
    p.axisX = toToon(c.axisX);
    p.axisY = toToon(c.axisY());
    p.normal = toToon(c.normal);
    p.extentX = TooN::makeVector(c.extent[0], c.extent[1]);
    p.extentY = TooN::makeVector(c.extent[2], c.extent[3]);
    p.confidence = static_cast<float>(c.confidence);
    p.distMaxVert = c.band;
    p.distMaxHoriz = c.distMaxHoriz;
    p.inlierCount = static_cast<int>(c.points.size());
    p.qualityTerm = static_cast<float>(c.quality);
    p.pointsDistMean = c.pointsDistMean;
    p.pointsDistMax = c.pointsDistMax;
    p.regionGrowingDistMax = c.regionLimit;
    for (const Vector2f& h : c.hull) {
        p.hull.pointsUV.push_back(TooN::makeVector(h.x(), h.y()));
        p.hull.points3d.push_back(toToon(c.centre + h.x() * c.axisX + h.y() * c.axisY()));
    }
    return p;
}

PlaneDetectionResult Pass::run() {
    PlaneDetectionResult result;
    result.cloud.reserve(input_.cloud.size());
    for (const Vector3f& p : input_.cloud) result.cloud.push_back(toToon(p));
    if (input_.maxParallax.size() == input_.cloud.size()) result.pointMaxParallax = input_.maxParallax;
    const float g = input_.gravity.norm();
    if (input_.gravity.allFinite() && g > 0.0f && std::isfinite(g)) unitGravity_ = input_.gravity / g;
    result.gravity = toToon(unitGravity_.isZero() ? Vector3f::Zero() : input_.gravity);

    select(result);
    estimateDensity(result);
    if (!input_.keptPlanes.empty()) growKeptPlanes();
    searchNewPlanes();
    check(config_.planeConfidenceThreshIntermediate);
    mergePlanes();
    check(config_.planeConfidenceThreshFinal);

    std::vector<int> position(planes_.size(), -1);
    for (std::size_t s = 0; s < planes_.size(); ++s) {
        if (!planes_[s].alive) continue;
        if (planes_[s].id < 0) planes_[s].id = nextId_++;
        position[s] = static_cast<int>(result.planes.size());
        result.planes.push_back(toPlane(planes_[s]));
    }
    result.rawPlaneIndices.assign(input_.cloud.size(), -1);
    for (std::size_t i = 0; i < input_.cloud.size(); ++i) {
        const int r = cloud_.representativeOf[i];
        if (r < 0) continue;
        const int owner = cloud_.owner[static_cast<std::size_t>(r)];
        if (owner >= 0) result.rawPlaneIndices[i] = position[static_cast<std::size_t>(owner)];
    }
    return result;
}

}  // namespace

int planeTypeOf(const Vector3f& normal, const Vector3f& unitGravity) {
    if (unitGravity.isZero()) return ostrel::PlaneTypeNone;
    const float d = normal.dot(unitGravity);
    if (std::abs(d) >= kHorizontalCosine)
        return d > 0.0f ? ostrel::PlaneTypeHorizontalDownward : ostrel::PlaneTypeHorizontalUpward;
    if (std::abs(d) <= kVerticalCosine) return ostrel::PlaneTypeVertical;
    return ostrel::PlaneTypeArbitrary;
}

std::vector<Vector2f> convexHull(std::vector<Vector2f> points) {
    std::sort(points.begin(), points.end(),
              [](const Vector2f& a, const Vector2f& b) { return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y()); });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3) return points;
    const auto cross = [](const Vector2f& o, const Vector2f& a, const Vector2f& b) {
        return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
    };
    std::vector<Vector2f> hull(2 * points.size());
    std::size_t k = 0;
    for (const Vector2f& p : points) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0.0f) --k;
        hull[k++] = p;
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0f) --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    return hull;
}

bool insideConvexPolygon(const std::vector<TooN::Vector<2, float>>& polygon, const Vector2f& p) {
    if (polygon.size() < 3 || !p.allFinite()) return false;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const auto& a = polygon[i];
        const auto& b = polygon[(i + 1) % polygon.size()];
        const float edgeX = b[0] - a[0], edgeY = b[1] - a[1];
        const float cross = edgeX * (p.y() - a[1]) - edgeY * (p.x() - a[0]);
        // A little slack for points on an edge.
        if (cross < -tolerance() * (std::abs(edgeX) + std::abs(edgeY)) * (std::abs(p.x() - a[0]) + std::abs(p.y() - a[1]) + 1.0f))
            return false;
    }
    return true;
}

PlaneDetectionResult PlaneDetector::detect(const PlaneDetectionInput& input) {
    return Pass(config_, nextPlaneId_, input).run();
}

}  // namespace recon
