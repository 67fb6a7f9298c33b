// The selection pass against a plain pass written out from its rules, on random local sets and
// poses: the same points in the same order, the same flags left on every point, the same box,
// masks and region. The plain pass sorts every candidate, tests each one and keeps nothing
// between calls; the selector does the same work lazily, so this is what holds its shortcuts to
// the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "vision/slam/points/points_testing.h"
#include "vision/slam/points/sd_tracking_point_selector.h"

namespace ostrel {
namespace {

using Points = SDTrackingPointSelector::Points;
using norvaso::sdk::Rectangle;

constexpr int kBudget = SDTrackingPointSelector::MAX_NUM_SELECTED_POINTS;

// A local set drawn from a seed: the same seed gives the same points, so that the selector and
// the plain pass each work on a copy of their own.
struct Scene {
    std::vector<MapPoint> alive;
    Points points;
    std::unordered_map<const SDTrackingPoint*, int> indexOf;

    Scene(unsigned seed, int n, const CameraModel_<float>& camera) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f), signedUnit(-1.0f, 1.0f);
        const auto chance = [&](float p) { return unit(random) < p; };
        const TooN::SE3<float> home;
        for (int i = 0; i < n; ++i) {
            TooN::Vector<3, float> position;
            if (i > 0 && chance(0.05f)) {
                // On the same pixel as an earlier point.
                position = points[static_cast<std::size_t>(random() % static_cast<unsigned>(i))]->worldPos;
            } else {
                // Mostly in view of the home camera, a few behind it or beside the image.
                const float u = -60.0f + unit(random) * (camera.cameraWidth + 120.0f);
                const float v = -60.0f + unit(random) * (camera.cameraHeight + 120.0f);
                const float depth = chance(0.03f) ? -1.0f : 0.5f + 4.5f * unit(random);
                position = testing::seenAt(camera, home, u, v, depth);
            }
            MapPoint mapPoint;
            mapPoint.setWorldPos(position);
            auto p = std::make_shared<SDTrackingPoint>(mapPoint);
            if (!chance(0.04f)) alive.push_back(mapPoint);  // else its record is gone: a bad point
            p->worldPos = position;
            const float level = unit(random);
            const int outside = chance(0.5f) ? -1 : 4;
            p->sceneLevel = level < 0.55f ? 0 : level < 0.7f ? 1 : level < 0.85f ? 2 : level < 0.97f ? 3 : outside;
            // Few distinct scores, so that keys and strengths often tie.
            p->trackingCount = static_cast<std::int32_t>(random() % 50) - 5;
            p->trackingRegressionCount = p->trackingCount < 0 ? -p->trackingCount : 0;
            p->scoreTrackingCount = std::clamp(p->trackingCount / 40.0, -1.0, 1.0);
            const float strength = unit(random);
            p->scoreStrength = strength < 0.02f ? std::numeric_limits<double>::quiet_NaN()
                               : strength < 0.5f ? std::floor(strength * 8.0f) / 8.0
                                                 : static_cast<double>(unit(random));
            p->mapPointInitialized = chance(0.8f);
            p->isInlier = chance(0.1f);
            p->found = chance(0.5f);
            p->trackedByKLT = chance(0.5f);
            p->isVisible = chance(0.5f);
            if (chance(0.5f)) {
                // Towards the cameras near the origin, give or take 90 degrees.
                TooN::Vector<3, float> normal = -position / std::sqrt(position * position);
                normal += TooN::makeVector(signedUnit(random), signedUnit(random), signedUnit(random)) * 1.2f;
                p->normal = normal / std::sqrt(normal * normal);
            }
            p->keepForMapping = chance(0.2f);
            p->verificationCameraCentre = TooN::makeVector(signedUnit(random), signedUnit(random), signedUnit(random));
            const int measured = static_cast<int>(random() % 4);
            for (int m = 0; m < measured; ++m) {
                DescriptorWithWorldPos d;
                d.worldPos = TooN::makeVector(signedUnit(random), signedUnit(random), signedUnit(random)) * 1.5f;
                p->addMeasDescriptor(d);
            }
            indexOf[p.get()] = i;
            points.push_back(p);
        }
    }

    // The local list of pass k: every point but a seventh, a different seventh each pass, so
    // that some previous inliers are no longer listed.
    Points listFor(int k) const {
        Points listed;
        for (std::size_t i = 0; i < points.size(); ++i)
            if ((i + static_cast<std::size_t>(k)) % 7 != 0) listed.push_back(points[i]);
        return listed;
    }
    std::vector<int> indices(const Points& selection) const {
        std::vector<int> out;
        for (const auto& p : selection) out.push_back(indexOf.at(p.get()));
        return out;
    }
};

// The selection pass as its rules state it, over its own copy of the maps and masks.
class PlainPass {
public:
    PlainPass(const CameraModel_<float>& camera, float imageScale)
        : camera_(camera), scale_(imageScale), width_(camera.cameraWidth), height_(camera.cameraHeight) {
        columns_ = width_ > height_ ? 16 : (16 * width_ + height_ - 1) / height_;
        rows_ = width_ > height_ ? (16 * height_ + width_ - 1) / width_ : 16;
        cellWidth_ = static_cast<float>(width_) / static_cast<float>(columns_);
        cellHeight_ = static_cast<float>(height_) / static_cast<float>(rows_);
        overlap_.assign(static_cast<std::size_t>(width_) * height_, 0);
        ownMask.assign(static_cast<std::size_t>(width_) * height_, 0);
        callerMask.assign(static_cast<std::size_t>(width_) * height_, 0);
    }

    void run(const Points& listed, const TooN::SE3<float>& pose, int flags) {
        const TooN::Vector<3, float> centre = -(pose.get_rotation().inverse() * pose.get_translation());
        for (const auto& handle : selected) {
            SDTrackingPoint& p = *handle;
            if (p.isInlier) {
                p.trackingRegressionCount = 0;
                p.trackingCount = p.trackingCount < 0 ? 1 : p.trackingCount + 1;
            } else {
                p.trackingCount = -(p.trackingRegressionCount + 1);
                p.trackingRegressionCount += 1;
            }
            p.scoreTrackingCount = std::clamp(p.trackingCount / 40.0, -1.0, 1.0);
        }
        Points previousInliers;
        int previousCoarse = 0;
        for (const auto& p : selected)
            if (p->isInlier) {
                previousInliers.push_back(p);
                if (p->sceneLevel > 1) ++previousCoarse;
            }
        Points candidates;
        for (const auto& p : listed)
            if (!p->isInlier) candidates.push_back(p);
        const bool viewAngle = !(flags & SDTrackingPointSelector::kNoViewAngle);
        Points kept;
        for (const auto& p : previousInliers)
            if ((!viewAngle || seenFrom(*p, centre)) && visible(*p, pose)) kept.push_back(p);
        previousInliers = kept;

        if (flags & SDTrackingPointSelector::kCoarseFine) {
            Points coarse, fine, out;
            for (const auto& p : candidates) (p->sceneLevel > 1 ? coarse : fine).push_back(p);
            takeInOrder(coarse, static_cast<int>(kBudget * 0.3) - previousCoarse, out, centre, pose, viewAngle);
            takeInOrder(fine, kBudget - static_cast<int>(out.size()) - static_cast<int>(previousInliers.size()), out,
                        centre, pose, viewAngle);
            selected = previousInliers;
            selected.insert(selected.end(), out.begin(), out.end());
        } else {
            candidates.insert(candidates.end(), previousInliers.begin(), previousInliers.end());
            selected.clear();
            scoreAndDistribute(candidates, centre, pose, viewAngle);
        }
        boxAndMarks();
        if ((flags & SDTrackingPointSelector::kCoarseFine) && (flags & SDTrackingPointSelector::kDropOverlapping))
            dropOverlapping();
    }

    Points selected;
    std::vector<unsigned char> ownMask, callerMask;
    Rectangle<int> box{0, 0, 0, 0};
    Rectangle<int> region{100, 50, 200, 100};
    float lowX = 0, lowY = 0, spanX = 0, spanY = 0;

private:
    static void reject(SDTrackingPoint& p) { p.isInlier = p.trackedByKLT = p.found = false; }

    // Whether the direction to the camera lies within 70 degrees of the normal or, without one,
    // within 40 degrees of the verification camera's or of some measurement's direction.
    static bool seenFrom(SDTrackingPoint& p, const TooN::Vector<3, float>& centre) {
        const auto unitTowards = [&p](const TooN::Vector<3, float>& to, double out[3]) {
            double length = 0.0;
            for (int i = 0; i < 3; ++i) {
                out[i] = static_cast<double>(to[i]) - p.worldPos[i];
                length += out[i] * out[i];
            }
            length = std::sqrt(length);
            for (int i = 0; i < 3; ++i) out[i] /= length;
            return length > 0.0;
        };
        double v[3], u[3];
        bool passes = false;
        if (unitTowards(centre, v)) {
            const auto within40 = [&](const TooN::Vector<3, float>& camera) {
                return unitTowards(camera, u) &&
                       v[0] * u[0] + v[1] * u[1] + v[2] * u[2] > std::cos(40.0 * M_PI / 180.0);
            };
            if (p.normal[0] != 0.0f || p.normal[1] != 0.0f || p.normal[2] != 0.0f)
                passes = p.normal[0] * v[0] + p.normal[1] * v[1] + p.normal[2] * v[2] > std::cos(70.0 * M_PI / 180.0);
            else if (p.keepForMapping)
                passes = within40(p.verificationCameraCentre);
            else
                for (const auto& m : p.measDescriptors) passes = passes || within40(m.worldPos);
        }
        if (!passes) p.isInlier = p.found = p.isVisible = false;
        return passes;
    }

    bool visible(SDTrackingPoint& p, const TooN::SE3<float>& pose) const {
        const bool passes =
            !p.isMapPointBad() && p.projectPoint(pose, camera_) && p.sceneLevel >= 0 && p.sceneLevel <= 3;
        if (!passes) reject(p);
        return passes;
    }

    // Larger first, values that are not numbers last.
    static bool descending(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a > b); }

    void takeInOrder(Points group, int budget, Points& out, const TooN::Vector<3, float>& centre,
                     const TooN::SE3<float>& pose, bool viewAngle) const {
        std::stable_sort(group.begin(), group.end(), [](const auto& a, const auto& b) {
            if (a->scoreTrackingCount != b->scoreTrackingCount)
                return descending(a->scoreTrackingCount, b->scoreTrackingCount);
            return descending(a->scoreStrength, b->scoreStrength);
        });
        for (std::size_t i = 0; budget >= 1 && i < group.size(); ++i) {
            SDTrackingPoint& p = *group[i];
            if (viewAngle && !seenFrom(p, centre)) continue;
            if (!visible(p, pose)) continue;
            out.push_back(group[i]);
            --budget;
        }
    }

    void scoreAndDistribute(Points candidates, const TooN::Vector<3, float>& centre, const TooN::SE3<float>& pose,
                            bool viewAngle) {
        const double weights[4] = {1.0, 0.25, 5.0 / 16.0, 5.0 / 64.0};
        const double sum = weights[0] + weights[1] + weights[2] + weights[3];
        int quota[4];
        for (int l = 0; l < 4; ++l) quota[l] = static_cast<int>(std::nearbyint(weights[l] / sum * kBudget));
        const int cap = (kBudget + columns_ * rows_ - 1) / (columns_ * rows_);
        std::vector<int> cells(static_cast<std::size_t>(4 * columns_ * rows_), 0);
        int taken[4] = {0, 0, 0, 0};
        const auto key = [](const SDTrackingPoint& p) {
            return (p.isInlier ? 1.0f : 0.0f) + static_cast<float>(p.scoreTrackingCount) +
                   (p.mapPointInitialized ? 0.1f : 0.0f);
        };
        std::stable_sort(candidates.begin(), candidates.end(), [&key](const auto& a, const auto& b) {
            if (key(*a) != key(*b)) return key(*a) > key(*b);
            return descending(a->scoreStrength, b->scoreStrength);
        });
        for (const auto& handle : candidates) {
            SDTrackingPoint& p = *handle;
            if (!p.isInlier) {
                if (viewAngle && !seenFrom(p, centre)) continue;
                if (!visible(p, pose)) continue;
            }
            const float x = p.pixProjected[0], y = p.pixProjected[1];
            const int column = std::clamp(static_cast<int>(x / cellWidth_), 0, columns_ - 1);
            const int row = std::clamp(static_cast<int>(y / cellHeight_), 0, rows_ - 1);
            int& count = cells[static_cast<std::size_t>((p.sceneLevel * rows_ + row) * columns_ + column)];
            if (count >= cap || taken[p.sceneLevel] >= quota[p.sceneLevel]) {
                reject(p);
                continue;
            }
            ++count;
            ++taken[p.sceneLevel];
            selected.push_back(handle);
        }
    }

    void boxAndMarks() {
        const int padding = static_cast<int>(scale_ * 20.0);
        std::fill(ownMask.begin(), ownMask.end(), SDTrackingPointSelector::kMaskClear);
        std::vector<float> xs, ys;
        for (const auto& p : selected) {
            const float x = p->pixProjected[0], y = p->pixProjected[1];
            xs.push_back(x);
            ys.push_back(y);
            const int xi = static_cast<int>(x), yi = static_cast<int>(y);
            const int top = std::clamp(yi - padding, 0, height_ - 1);
            const int bottom = std::min(std::max(yi + padding + 1, 0), height_);
            const int left = std::clamp(xi - padding, 0, width_ - 1), right = std::clamp(xi + padding, 0, width_ - 1);
            for (int r = top; r < bottom && left < right; ++r) {
                const std::size_t at = static_cast<std::size_t>(r * width_ + left);
                const auto n = static_cast<std::size_t>(right - left);
                std::memset(&ownMask[at], SDTrackingPointSelector::kMaskMark, n);
                std::memset(&callerMask[at], SDTrackingPointSelector::kMaskMark, n);
            }
        }
        std::sort(xs.begin(), xs.end());
        std::sort(ys.begin(), ys.end());
        const std::size_t n = xs.size();
        int left = width_, top = height_, right = 0, bottom = 0;
        if (n >= 11) {
            lowX = xs[5];
            lowY = ys[5];
            spanX = xs[5] - xs[n - 6];
            spanY = ys[5] - ys[n - 6];
            left = static_cast<int>(std::max(xs[5] - 10.0f, 0.0f));
            top = static_cast<int>(std::max(ys[5] - 10.0f, 0.0f));
            right = static_cast<int>(std::min(xs[n - 6] + 10.0f, static_cast<float>(width_ - 1)));
            bottom = static_cast<int>(std::min(ys[n - 6] + 10.0f, static_cast<float>(height_ - 1)));
        }
        const int q = static_cast<int>(scale_ * 10.0);
        const int x = std::max(0, left - q), y = std::max(0, top - q);
        box = Rectangle<int>(x, y, std::min(right + q, width_) - x, std::min(bottom + q, height_) - y);
        const int rx = std::min(region.x, box.x), ry = std::min(region.y, box.y);
        region = Rectangle<int>(rx, ry, std::max(region.x + region.width, box.x + box.width) - rx,
                                std::max(region.y + region.height, box.y + box.height) - ry);
    }

    void dropOverlapping() {
        const double a = std::sqrt(static_cast<double>(spanX) * spanY / (static_cast<double>(width_) * width_));
        const int d = a > 0.09 ? static_cast<int>(std::floor(width_ * 0.016 * a)) : 0;
        if (d < 2) return;
        ++stamp_;
        const int k = d - 2, after = k / 2, before = after + k % 2;
        Points kept;
        for (const auto& handle : selected) {
            const int x = std::clamp(static_cast<int>(handle->pixProjected[0]), 0, width_ - 1);
            const int y = std::clamp(static_cast<int>(handle->pixProjected[1]), 0, height_ - 1);
            if (overlap_[static_cast<std::size_t>(y * width_ + x)] == stamp_) {
                reject(*handle);
                continue;
            }
            for (int r = std::clamp(y - before, 0, height_ - 1); r < std::min(std::max(y + after + 1, 0), height_); ++r)
                for (int c = std::clamp(x - before, 0, width_ - 1); c < std::clamp(x + after, 0, width_ - 1); ++c)
                    overlap_[static_cast<std::size_t>(r * width_ + c)] = stamp_;
            kept.push_back(handle);
        }
        selected = kept;
    }

    CameraModel_<float> camera_;
    float scale_;
    int width_, height_, columns_ = 0, rows_ = 0;
    float cellWidth_ = 0, cellHeight_ = 0;
    std::vector<std::int32_t> overlap_;
    std::int32_t stamp_ = 0;
};

std::vector<unsigned char> pixelsOf(const Image<unsigned char>& image) {
    std::vector<unsigned char> out(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(&out[static_cast<std::size_t>(y) * image.width], image.ptr(0, y),
                    static_cast<std::size_t>(image.width));
    return out;
}

struct Case {
    int flags;
    int width, height;
    int points;
    float imageScale;
};

class SelectionMatchesItsRules : public ::testing::TestWithParam<Case> {};

// Four passes per local set, each from a pose a little off the last, with the tracker's pose
// estimate in between making a random part of the selection inliers, as a tracker would.
TEST_P(SelectionMatchesItsRules, OnRandomLocalSetsAndPoses) {
    const Case c = GetParam();
    const CameraModel_<float> camera = testing::camera(c.width, c.height);
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Scene ours(seed, c.points, camera), plain(seed, c.points, camera);
        Map map;
        SDTrackingPointManager manager(map);
        auto mask = std::make_shared<Image<unsigned char>>(c.width, c.height, nullptr, FrameColorSpaceGreyscale);
        std::memset(mask->data, 0, static_cast<std::size_t>(c.width) * c.height);
        auto region = std::make_shared<Rectangle<int>>(100, 50, 200, 100);
        SDTrackingPointSelector selector(manager, mask, region);
        selector.setCameraModel(camera, c.imageScale);
        PlainPass reference(camera, c.imageScale);

        std::mt19937 random(seed * 31u);
        std::uniform_real_distribution<float> nudge(-0.08f, 0.08f), unit(0.0f, 1.0f);
        for (int pass = 0; pass < 4; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            const TooN::SE3<float> pose = testing::poseAt(
                TooN::makeVector(nudge(random), nudge(random), nudge(random)) * 3.0f,
                TooN::makeVector(nudge(random), nudge(random), nudge(random)));
            // A full level's candidates are turned away untested, which clears trackedByKLT
            // where a failing view-angle test would keep it: the flag is made equal again, as
            // nothing reads it of a point that was not taken before a later pass tests it.
            for (std::size_t i = 0; i < ours.points.size(); ++i)
                ours.points[i]->trackedByKLT = plain.points[i]->trackedByKLT;
            manager.localTrackingPoints = ours.listFor(pass);
            selector.updateSelection(pose, c.flags, false);
            reference.run(plain.listFor(pass), pose, c.flags);

            ASSERT_EQ(ours.indices(selector.selectedPoints), plain.indices(reference.selected));
            EXPECT_EQ(selector.boundingBox, reference.box);
            EXPECT_EQ(*region, reference.region);
            EXPECT_EQ(selector.lowX, reference.lowX);
            EXPECT_EQ(selector.lowY, reference.lowY);
            EXPECT_EQ(selector.spanX, reference.spanX);
            EXPECT_EQ(selector.spanY, reference.spanY);
            EXPECT_TRUE(pixelsOf(selector.selectionMask) == reference.ownMask);
            EXPECT_TRUE(pixelsOf(*mask) == reference.callerMask);
            // Every point tested or turned away carries the same flags and counts. The grid pass
            // turns a full level's candidates away untested, so there only the flags that say
            // it is not taken are compared for points it did not take.
            const bool everyField = (c.flags & SDTrackingPointSelector::kCoarseFine) != 0;
            std::vector<bool> taken(ours.points.size(), false);
            for (const int i : ours.indices(selector.selectedPoints)) taken[static_cast<std::size_t>(i)] = true;
            for (std::size_t i = 0; i < ours.points.size(); ++i) {
                const SDTrackingPoint &a = *ours.points[i], &b = *plain.points[i];
                SCOPED_TRACE("point " + std::to_string(i));
                ASSERT_EQ(a.isInlier, b.isInlier);
                ASSERT_EQ(a.found, b.found);
                ASSERT_EQ(a.trackingCount, b.trackingCount);
                ASSERT_EQ(a.trackingRegressionCount, b.trackingRegressionCount);
                ASSERT_EQ(a.scoreTrackingCount, b.scoreTrackingCount);
                if (everyField || taken[i]) {
                    ASSERT_EQ(a.trackedByKLT, b.trackedByKLT);
                    ASSERT_EQ(a.isVisible, b.isVisible);
                    ASSERT_EQ(a.pixProjected, b.pixProjected);
                }
            }
            // The tracker's estimate: the same random part of both selections become inliers.
            for (std::size_t i = 0; i < selector.selectedPoints.size(); ++i) {
                const bool inlier = unit(random) < 0.6f;
                selector.selectedPoints[i]->isInlier = inlier;
                reference.selected[i]->isInlier = inlier;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Passes, SelectionMatchesItsRules,
    ::testing::Values(Case{0, 640, 480, 3000, 1.0f},   // grid and level quotas filled
                      Case{0, 640, 480, 400, 1.0f},    // fewer candidates than the budget
                      Case{8, 480, 640, 3000, 0.5f},   // no view angle, a portrait grid
                      Case{0, 97, 61, 800, 1.5f},      // a small odd image, crowded cells
                      Case{68, 640, 480, 3000, 1.0f},  // coarse/fine with overlap removal
                      Case{68, 320, 240, 1500, 1.0f},  // the same on a smaller image
                      Case{4, 640, 480, 900, 1.0f}),   // coarse/fine alone
    [](const ::testing::TestParamInfo<Case>& info) {
        const Case& c = info.param;
        return "Flags" + std::to_string(c.flags) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) +
               "_" + std::to_string(c.points) + "Points";
    });

}  // namespace
}  // namespace ostrel
