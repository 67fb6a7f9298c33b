// The trail refiner keeps each trail's first-frame window between frames: its positions must be
// those of the tracking point's Lucas-Kanade step run afresh, frame after frame, on the room's pan.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "vision/compute/engine/compute_engine.h"
#include "vision/map/tracking_point.h"
#include "vision/slam/tracking/slam_initializer_testing.h"
#include "vision/slam/tracking/trail_building.h"
#include "vision/slam/tracking/trail_refinement.h"

namespace ostrel {
namespace trail_refinement_test {

float levelOf(float x, int level) { return (x + 0.5f) / static_cast<float>(1 << level) - 0.5f; }
float fromLevelOf(float x, int level) { return (x + 0.5f) * static_cast<float>(1 << level) - 0.5f; }

// The refinement as TrackingPoint::calcPositionKLT gives it, sampling the first frame's window
// on every call.
std::optional<Point2d_<float>> freshRefinement(const SlamTrail& trail, const KeyFrameData& first,
                                               const KeyFrameData& frame) {
    TrackingPoint point;
    TrackingPoint::KLTConfig config;
    config.windowSize = TrailRefiner::kWindow;
    config.maxIterations = TrailRefiner::kIterations;
    config.epsilon = 1e-4f;
    float x = static_cast<float>(trail.currentPixel.x), y = static_cast<float>(trail.currentPixel.y);
    const float fx = static_cast<float>(trail.firstPixel.x), fy = static_cast<float>(trail.firstPixel.y);
    for (int l = trail.matchLevel > 0 ? 1 : 0; l >= 0; --l) {
        const Image<unsigned char>& reference = first.levels[static_cast<std::size_t>(l)].im;
        Layer<short> gx(reference.width, reference.height, nullptr, FrameColorSpaceGreyscale);
        Layer<short> gy(reference.width, reference.height, nullptr, FrameColorSpaceGreyscale);
        if (!cmp::ComputeEngine::get_instance()->scharr(reference, gx, gy)) return std::nullopt;
        point.subPixPos = TooN::makeVector(levelOf(x, l), levelOf(y, l));
        if (!point.calcPositionKLT(config, TooN::makeVector(levelOf(fx, l), levelOf(fy, l)), reference, gx, gy,
                                   frame.levels[static_cast<std::size_t>(l)].im, nullptr))
            return std::nullopt;
        x = fromLevelOf(point.subPixPos[0], l);
        y = fromLevelOf(point.subPixPos[1], l);
    }
    const float reach = static_cast<float>(1 << trail.matchLevel) + TrailRefiner::kSlackPixels;
    if (!(std::fabs(x - static_cast<float>(trail.currentPixel.x)) <= reach &&
          std::fabs(y - static_cast<float>(trail.currentPixel.y)) <= reach))
        return std::nullopt;
    return Point2d_<float>(x, y);
}

// Trails started at the first frame's interest points and put, in each later frame, at that
// frame's interest point nearest to where the truth moves them: a refiner kept across the frames
// gives exactly the fresh refinement, also for a trail whose first position changes under the
// same first-frame index.
TEST(TrailRefiner, KeptWindowsGiveTheFreshRefinement) {
    const testing::RoomSequence& pan = testing::initializerPan();
    ASSERT_GE(pan.frames.size(), 7u);
    const KeyFrame first = testing::trackerFrame(pan, 0, 1, testing::kInitializerFeatures);
    TrailRefiner refiner;
    ASSERT_TRUE(refiner.setFirstFrame(*first));
    const int trails = std::min<int>(300, static_cast<int>(first->interestPoints.size()));
    int compared = 0, refined = 0;
    for (const int f : {3, 6, 3}) {
        const KeyFrame frame = testing::trackerFrame(pan, f, 2 + f, testing::kInitializerFeatures);
        for (int i = 0; i < trails; ++i) {
            SlamTrail trail = startTrail(*first, i);
            // The frame's interest point nearest to the first position shifted by the pan's motion
            // (a few pixels per frame to the left): some land on the right texture, some do not.
            const InterestPoint& start = first->interestPoints[static_cast<std::size_t>(i)];
            int nearest = -1;
            float best = 1e9f;
            for (std::size_t k = 0; k < frame->interestPoints.size(); ++k) {
                const auto& p = frame->interestPoints[k].coordsPixel;
                const float dx = p[0] - (start.coordsPixel[0] - 3.0f * static_cast<float>(f)), dy = p[1] - start.coordsPixel[1];
                if (dx * dx + dy * dy < best) {
                    best = dx * dx + dy * dy;
                    nearest = static_cast<int>(k);
                }
            }
            ASSERT_GE(nearest, 0);
            matchTrail(trail, *frame, nearest, 0);
            if (i % 50 == 49 && f == 6) trail.firstPixel.x += 1;  // another first position, the same index
            const std::optional<Point2d_<float>> kept = refiner.refine(trail, *frame);
            const std::optional<Point2d_<float>> fresh = freshRefinement(trail, *first, *frame);
            ASSERT_EQ(kept.has_value(), fresh.has_value()) << "frame " << f << ", trail " << i;
            ++compared;
            if (!kept) continue;
            ++refined;
            EXPECT_EQ(kept->x, fresh->x) << "frame " << f << ", trail " << i;
            EXPECT_EQ(kept->y, fresh->y) << "frame " << f << ", trail " << i;
        }
    }
    EXPECT_EQ(compared, 3 * trails);
    EXPECT_GT(refined, compared / 10);
}

}  // namespace trail_refinement_test
}  // namespace ostrel
