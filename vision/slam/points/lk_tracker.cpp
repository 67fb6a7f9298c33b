#include "vision/slam/points/lk_tracker.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>

#include "vision/base/correlation.h"
#include "vision/base/geometry.h"
#include "vision/base/geometry_casts.h"
#include "vision/base/image_gradients.h"
#include "vision/base/warping.h"
#include "vision/slam/points/selection_rules.h"
#include "vision/slam/stereo_initializer.h"

namespace ostrel {
namespace {

constexpr int kLevels = 4;
// calculateTargetOffset: the side of the correlation search on level 3, the most samples taken
// and the fewest that make an estimate.
constexpr int kOffsetSearch = 25;
constexpr std::size_t kMostOffsetSamples = 50;
constexpr std::size_t kFewestOffsetSamples = 25;
// The largest verification window side; larger configurations leave every point as it is.
constexpr long long kLargestWindow = 64;

using Vec2 = TooN::Vector<2, float>;

int levelsOf(const KeyFrame& frame) { return static_cast<int>(std::min<std::size_t>(frame->levels.size(), kLevels)); }

// Level-0 pixels per level pixel, or nothing usable (zero or not a number) when the level was
// never scaled.
bool usableScale(const Vec2& s) { return s[0] > 0.0f && s[1] > 0.0f && std::isfinite(s[0]) && std::isfinite(s[1]); }

Vec2 divided(const Vec2& v, const Vec2& s) { return TooN::makeVector(v[0] / s[0], v[1] / s[1]); }
Vec2 multiplied(const Vec2& v, const Vec2& s) { return TooN::makeVector(v[0] * s[0], v[1] * s[1]); }

void lose(SDTrackingPoint& p) {
    p.pixFound = TooN::makeVector(-1.0f, -1.0f);
    p.subPixPos = TooN::makeVector(-1.0f, -1.0f);
    p.keepForMapping = p.trackedByKLT = p.isInlier = p.found = false;
}

// The Scharr gradients of the previous frame's levels for frames that carry none: only the
// windows being tracked are filled. Re-sized whenever a level comes with another size, so a
// larger frame after a smaller one never writes past them.
struct GradientScratch {
    std::array<Layer<short>, kLevels> x, y;

    void fit(int level, int width, int height) {
        Layer<short>& gx = x[static_cast<std::size_t>(level)];
        Layer<short>& gy = y[static_cast<std::size_t>(level)];
        if (gx.width == width && gx.height == height) return;
        gx.resize(width, height, nullptr, 0, FrameColorSpaceGreyscale);
        gy.resize(width, height, nullptr, 0, FrameColorSpaceGreyscale);
    }
};

// Where a level's gradients come from: the previous frame's own pyramid, or windows computed
// into the scratch layers on demand.
class GradientSource {
public:
    explicit GradientSource(const KeyFrame& previous)
        : previous_(previous), own_(previous->gradientLevels.size() >= static_cast<std::size_t>(levelsOf(previous))) {}

    // The gradients of the previous frame's level `level` valid over the window of `side`
    // pixels at (x0, y0); false when the window and its one-pixel surround do not fit the level.
    bool window(int level, int x0, int y0, int side, const Layer<short>*& gx, const Layer<short>*& gy) {
        const Image<unsigned char>& image = previous_.getLevel(level).im;
        if (x0 < 1 || y0 < 1 || x0 + side + 1 > image.width || y0 + side + 1 > image.height) return false;
        if (own_) {
            const auto& pair = previous_.getGradientLevel(level);
            gx = &pair.first;
            gy = &pair.second;
            return true;
        }
        thread_local GradientScratch scratch;
        scratch.fit(level, image.width, image.height);
        Layer<short>& x = scratch.x[static_cast<std::size_t>(level)];
        Layer<short>& y = scratch.y[static_cast<std::size_t>(level)];
        if (side == 8 || side == 12)
            ir_calculateSharrGradientForFrameOpt(x, y, image.data, x0, y0, side);
        else
            ir_calculateSharrGradientForFrame(x, y, image.data, x0, y0, side);
        gx = &x;
        gy = &y;
        return true;
    }

private:
    const KeyFrame& previous_;
    const bool own_;
};

// The level thresholds of the distance ratio: halfway between neighbouring scale factors, the
// smaller of x and y.
std::array<float, 3> levelThresholds(const KeyFrame& frame) {
    std::array<float, 3> m{};
    for (int i = 0; i + 1 < kLevels && i + 1 < levelsOf(frame); ++i) {
        const Vec2& a = frame.getLevel(i).getScaleFactors();
        const Vec2& b = frame.getLevel(i + 1).getScaleFactors();
        m[static_cast<std::size_t>(i)] = std::min((a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f);
    }
    return m;
}

}  // namespace

LKTracker::Levels LKTracker::levelsToTrack(const SDTrackingPoint& p, const TooN::Vector<3, float>& centre,
                                           const std::array<float, 3>& m, bool byDistance, bool coarserStart) {
    Levels r;
    if (byDistance) {
        const float g = TooN::norm(centre - p.worldPos) / TooN::norm(p.matchCameraCentre - p.worldPos);
        const int shift = g < m[0] ? 0 : g < m[1] ? -1 : g < m[2] ? -2 : -3;
        r.target = static_cast<int>(std::max<long long>(0, static_cast<long long>(p.matchLevel) + shift));
        r.start = std::min(r.target, 2) + 1;
    } else {
        r.target = r.start = p.sceneLevel;
    }
    if (coarserStart) r.start = std::min(r.start + 1, 3);
    return r;
}

bool LKTracker::offsetAccepted(double score, float length, float s3) {
    return score >= 0.9 || (score >= 0.85 && length < 50.0f / s3) || (score < 0.85 && length < 36.0f / s3);
}

bool LKTracker::trackPointsByLK(int* counts, const Points& points, const KeyFrame& previous, const KeyFrame& current,
                                const TooN::SE3<float>& pose, const LKConfiguration& config) {
    const int levels = std::min(levelsOf(previous), levelsOf(current));
    const std::array<float, 3> m = levelThresholds(previous);
    const TooN::Vector<3, float> centre = selection::cameraCentre(pose);
    const auto [ox, oy] = config.calcTargetOffset ? calculateTargetOffset(points, previous, current)
                                                  : std::pair<float, float>(0.0f, 0.0f);
    const Vec2 offset = TooN::makeVector(ox, oy);
    const bool coarserStart = config.selectLevelByDistance && TooN::norm(offset) > 50.0f;
    const int n = config.klt.windowSize;
    const float half = static_cast<float>(n - 1) * 0.5f;
    GradientSource gradients(previous);
    auto region = config.searchRadius >= 0 ? std::make_shared<norvaso::sdk::Rectangle<int>>() : nullptr;

    for (const std::shared_ptr<SDTrackingPoint>& point : points) {
        if (!point || !point->found) continue;
        SDTrackingPoint& p = *point;
        const Levels range = levelsToTrack(p, centre, m, config.selectLevelByDistance, coarserStart);
        const Vec2 from = p.pixFound;
        Vec2 position = from + offset;  // level 0
        int tracked = -1;
        if (range.target >= 0 && range.start >= range.target) {
            for (int i = range.start; i >= range.target; --i) {
                if (i >= levels) break;
                const Level& before = previous.getLevel(i);
                const Level& now = current.getLevel(i);
                const Vec2& s = before.getScaleFactors();
                if (!usableScale(s)) break;
                const Vec2 estimate = divided(position, s);
                const Vec2 templateCentre = divided(from, s);
                const int x0 = saturatingTrunc(templateCentre[0] - half, -1);
                const int y0 = saturatingTrunc(templateCentre[1] - half, -1);
                if (x0 < config.minBorder || y0 < config.minBorder ||
                    static_cast<long long>(x0) + n + config.margin >= now.im.width ||
                    static_cast<long long>(y0) + n + config.margin >= now.im.height)
                    break;
                // The bilinear template samples reach one pixel right of and below the window.
                const Layer<short>* gx = nullptr;
                const Layer<short>* gy = nullptr;
                const int fx0 = saturatingTrunc(std::floor(templateCentre[0] - half), -1);
                const int fy0 = saturatingTrunc(std::floor(templateCentre[1] - half), -1);
                if (!gradients.window(i, fx0, fy0, n + 1, gx, gy)) break;
                if (region) {
                    const int r = config.searchRadius;
                    const int side = static_cast<int>(std::min<long long>(2LL * r, INT_MAX));
                    const int rx = std::max(0, saturatingTrunc(estimate[0] - static_cast<float>(r)));
                    const int ry = std::max(0, saturatingTrunc(estimate[1] - static_cast<float>(r)));
                    *region = norvaso::sdk::Rectangle<int>(rx, ry, std::clamp(now.im.width - rx, 0, side),
                                                           std::clamp(now.im.height - ry, 0, side));
                }
                p.subPixPos = estimate;
                if (!p.calcPositionKLT(config.klt, templateCentre, before.im, *gx, *gy, now.im, region)) break;
                position = multiplied(p.subPixPos, s);
                tracked = i;
            }
        }
        if (tracked < 0) {
            lose(p);
            continue;
        }
        p.subPixPos = position;
        p.pixFound = position;
        p.trackedByKLT = p.found = true;
        p.sceneLevel = tracked;
        ++counts[tracked];
    }
    return true;
}

std::pair<float, float> LKTracker::calculateTargetOffset(const Points& points, const KeyFrame& previous,
                                                         const KeyFrame& current) {
    const std::pair<float, float> none(0.0f, 0.0f);
    if (points.size() < kFewestOffsetSamples || levelsOf(previous) < kLevels || levelsOf(current) < kLevels)
        return none;
    const Level& before = previous.getLevel(3);
    const Image<unsigned char>& now = current.getLevel(3).im;
    const Vec2& s3 = before.getScaleFactors();
    if (!usableScale(s3)) return none;

    thread_local std::vector<coord2di> samples;
    samples.clear();
    const float reach = static_cast<float>(kOffsetSearch) * 0.5f;
    for (auto it = points.rbegin(); it != points.rend() && samples.size() < kMostOffsetSamples; ++it) {
        if (!*it) continue;
        const Vec2 at = divided((*it)->pixFound, s3);
        const int x = saturatingTrunc(at[0], -1), y = saturatingTrunc(at[1], -1);
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        if (!(saturatingTrunc(fx + reach) < now.width && saturatingTrunc(fx - reach, -1) >= 0 &&
              saturatingTrunc(fy + reach) < now.height && saturatingTrunc(fy - reach, -1) >= 0))
            continue;
        // The previous frame's level may be smaller than the current one's.
        if (x >= before.im.width || y >= before.im.height) continue;
        samples.push_back({*before.im.ptr(x, y), x, y});
    }
    if (samples.size() < kFewestOffsetSamples) return none;

    double score = 0.0;
    Vec2 d = xcorr_cnp(samples, now.data, now.stride, now.width, now.height, &score, kOffsetSearch, 0.8);
    if (std::isnan(d[0]) || std::isnan(d[1])) {
        d = TooN::makeVector(0.0f, 0.0f);
        score = 0.0;
    }
    const float length = TooN::norm(d);
    if (!offsetAccepted(score, length, s3[0]) || !(length > 8.0f / s3[0])) return none;
    return {s3[0] * d[0], s3[1] * d[1]};
}

namespace {

using Mat3 = TooN::Matrix<3, 3, float>;

// Level pixels from normalised camera coordinates, and back.
Mat3 levelIntrinsics(const CameraModel_<float>& camera, const Vec2& s) {
    return TooN::Data(camera.focalLength[0] / s[0], 0.0f, camera.projCenter[0] / s[0],
                      0.0f, camera.focalLength[1] / s[1], camera.projCenter[1] / s[1],
                      0.0f, 0.0f, 1.0f);
}
Mat3 inverseLevelIntrinsics(const CameraModel_<float>& camera, const Vec2& s) {
    return TooN::Data(s[0] / camera.focalLength[0], 0.0f, -camera.projCenter[0] / camera.focalLength[0],
                      0.0f, s[1] / camera.focalLength[1], -camera.projCenter[1] / camera.focalLength[1],
                      0.0f, 0.0f, 1.0f);
}

// World from plane: the plane's z axis is -normal, and its plane z = 1 (where homographies of
// poses are taken) passes through the point.
TooN::SE3<float> planeToWorld(const SDTrackingPoint& p) {
    Mat3 planeFromWorld;
    const TooN::Vector<3, float>& n = p.normal;
    if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) {
        planeFromWorld = p.verificationPose.get_rotation().get_matrix();
    } else if (n[2] >= 0.999999f) {
        planeFromWorld = TooN::Data(1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f);
    } else {
        // The rotation taking -n onto (0, 0, 1): about (-n) x z by the angle between them.
        const TooN::Vector<3, float> from = -n / TooN::norm(n);
        const TooN::Vector<3, float> z = TooN::makeVector(0.0f, 0.0f, 1.0f);
        TooN::Vector<3, float> axis = from ^ z;
        const float sine = TooN::norm(axis), cosine = from * z;
        planeFromWorld = sine > 0.0f ? TooN::SO3<float>(axis * (std::atan2(sine, cosine) / sine)).get_matrix()
                                     : TooN::SO3<float>().get_matrix();
    }
    const TooN::SO3<float> rotation(planeFromWorld.T());
    const TooN::Vector<3, float> t = p.worldPos - rotation * TooN::makeVector(0.0f, 0.0f, 1.0f);
    return TooN::SE3<float>(rotation, t);
}

// (H p) after perspective division.
Vec2 mapped(const Mat3& H, const Vec2& p) {
    const TooN::Vector<3, float> q = H * TooN::makeVector(p[0], p[1], 1.0f);
    return TooN::makeVector(q[0] / q[2], q[1] / q[2]);
}

bool levelIndex(int level, int levels) { return level >= 0 && level < levels; }

}  // namespace

void LKTracker::verifyKLTPoints(int* counts, Points& points, const KeyFrame& current, const TooN::SE3<float>& pose,
                                const LKVerificationConfiguration& config) {
    const int size = config.patchSize;
    if (size < 1 || config.border < 0 || static_cast<long long>(size) + 2LL * config.border > kLargestWindow) return;
    const int side = size + 2 * config.border;
    const int levels = levelsOf(current);
    const CameraModel_<float>& camera = current->cameraModel;
    // The warped window and its mask, kept from call to call.
    thread_local std::vector<unsigned char> window, valid;
    window.resize(static_cast<std::size_t>(side) * side);
    valid.resize(window.size());

    for (const std::shared_ptr<SDTrackingPoint>& point : points) {
        if (!point || !point->found) continue;
        SDTrackingPoint& p = *point;
        if (p.verificationPatch.width != size || p.verificationPatch.height != size || !p.verificationPatch.data) continue;
        bool passed = false;
        if (levelIndex(p.sceneLevel, levels) && levelIndex(p.verificationLevel, levels)) {
            const Level& level = current.getLevel(p.sceneLevel);
            const Vec2& sc = level.getScaleFactors();
            const Vec2& sr = current.getLevel(p.verificationLevel).getScaleFactors();
            if (usableScale(sc) && usableScale(sr)) {
                // Plane coordinates into each camera's normalised image, then current level pixels
                // into reference level pixels.
                const TooN::SE3<float> toWorld = planeToWorld(p);
                Mat3 reference, now;
                StereoInitializer::calculateHomographyFromSE3(p.verificationPose * toWorld, reference);
                StereoInitializer::calculateHomographyFromSE3(pose * toWorld, now);
                Mat3 H = levelIntrinsics(camera, sr) * reference * invertMatrix(now) *
                         inverseLevelIntrinsics(camera, sc);
                // The point sits half a pixel right of and below the middle of its patch on
                // average (the patch starts at its truncated position): its new position goes
                // there, one border further into the window.
                const Vec2 anchor = mapped(H, divided(p.pixFound, sc));
                const float at = static_cast<float>(size / 2 + config.border) + 0.5f;
                const Mat3 shift = TooN::Data(1.0f, 0.0f, at - anchor[0], 0.0f, 1.0f, at - anchor[1], 0.0f, 0.0f, 1.0f);
                H = shift * H;
                bool incomplete = true;
                const bool warped =
                    std::isfinite(anchor[0]) && std::isfinite(anchor[1]) &&
                    ir_warpPatch3D(window.data(), side, level.im.data, level.im.width, level.im.height, side, side, H,
                                   true, static_cast<float>(side / 2), static_cast<float>(side / 2), valid.data(),
                                   incomplete, nullptr);
                if (warped && !incomplete) {
                    double score = 0.0;
                    const Vec2 peak = xcorr_cn(p.verificationPatch.data, window.data(), side, side, side, &score, size,
                                               false, config.nccThreshold, nullptr, false);
                    passed = !std::isnan(peak[0]) && !std::isnan(peak[1]) && !std::isnan(score) &&
                             score >= config.nccThreshold;
                }
            }
        }
        if (passed) continue;
        p.trackedByKLT = p.found = p.isInlier = false;
        if (p.sceneLevel >= 0 && p.sceneLevel < kLevels) --counts[p.sceneLevel];
    }
}

void LKTracker::createKLTVerificationPatches(const Points& points, const KeyFrame& frame, const TooN::SE3<float>& pose,
                                             int size) {
    if (size < 1) return;
    const int levels = levelsOf(frame);
    const TooN::Vector<3, float> centre = selection::cameraCentre(pose);
    for (const std::shared_ptr<SDTrackingPoint>& point : points) {
        if (!point || !point->isInlier || point->trackedByKLT) continue;
        SDTrackingPoint& p = *point;
        p.verificationCameraCentre = centre;
        if (!levelIndex(p.sceneLevel, levels)) continue;
        const Level& level = frame.getLevel(p.sceneLevel);
        if (!usableScale(level.getScaleFactors())) continue;
        const Vec2 at = divided(p.pixFound, level.getScaleFactors());
        const int x0 = saturatingTrunc(std::floor(at[0]) - size / 2, -1);
        const int y0 = saturatingTrunc(std::floor(at[1]) - size / 2, -1);
        if (x0 < 0 || y0 < 0 || x0 >= level.im.width - size || y0 >= level.im.height - size) continue;
        // A new buffer: an older patch may still be shared by a copy.
        p.verificationPatch = Layer<unsigned char>(size, size, nullptr, FrameColorSpaceGreyscale);
        for (int row = 0; row < size; ++row)
            std::memcpy(p.verificationPatch.ptr(0, row), level.im.ptr(x0, y0 + row), static_cast<std::size_t>(size));
        p.verificationPose = pose;
        p.verificationLevel = p.sceneLevel;
    }
}

}  // namespace ostrel
