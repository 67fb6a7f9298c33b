// The mapping side appends measured descriptors to tracking points while trackers match them:
// the copy under the point's mutex must never see a half-grown list. Several threads match at
// once, each with its own working lists.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vision/recognition/spatial/spatial_knn_matcher.h"

namespace ostrel {
namespace {

KeyFrame frameWithGrid() {
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(Image<unsigned char>(320, 240, nullptr, FrameColorSpaceGreyscale));
    for (int i = 0; i < 4; ++i) frame->levels[i].scaleFactors = TooN::makeVector(1.0f, 1.0f);
    for (int y = 0; y < 240; y += 8)
        for (int x = 0; x < 320; x += 8) {
            auto f = std::make_shared<FeaturePoint>(32);
            f->coordsPixel = TooN::makeVector(static_cast<float>(x), static_cast<float>(y));
            f->descriptor[0] = static_cast<unsigned char>(x);
            f->descriptor[1] = static_cast<unsigned char>(y);
            frame->featurePoints.push_back(f);
        }
    frame->lookUpTable = frame.getLookUpTableForFilteredPoints(frame->featurePoints);
    return frame;
}

TEST(SpatialMatchingStress, MatchingWhileDescriptorsAreAppended) {
    std::vector<std::shared_ptr<SDTrackingPoint>> points;
    for (int i = 0; i < 100; ++i) {
        auto p = std::make_shared<SDTrackingPoint>();
        p->pixProjected = TooN::makeVector(static_cast<float>(8 * (i % 40)), static_cast<float>(8 * (i / 40)));
        points.push_back(p);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> appended{0};
    std::thread mapper([&] {
        DescriptorWithWorldPos d;
        d.descriptor.assign(32, 0);
        for (int round = 0; round < 200 && !stop; ++round)
            for (std::size_t i = 0; i < points.size(); ++i) {
                d.descriptor[0] = static_cast<unsigned char>(8 * (i % 40));
                d.descriptor[1] = static_cast<unsigned char>(8 * (i / 40));
                points[i]->addMeasDescriptor(d);
                ++appended;
            }
    });
    // Each matcher thread has its own key frame (used flags are per frame) and its own points.
    std::vector<std::thread> matchers;
    std::atomic<int> found{0};
    for (int t = 0; t < 3; ++t)
        matchers.emplace_back([&, t] {
            const KeyFrame frame = frameWithGrid();
            std::vector<std::shared_ptr<SDTrackingPoint>> own = t == 0 ? points : std::vector<std::shared_ptr<SDTrackingPoint>>{};
            if (t != 0)
                for (const auto& p : points) {
                    auto copy = std::make_shared<SDTrackingPoint>();
                    copy->pixProjected = p->pixProjected;
                    DescriptorWithWorldPos d;
                    d.descriptor.assign(32, 0);
                    copy->addMeasDescriptor(d);
                    own.push_back(copy);
                }
            const SpatialKNNMatcher matcher;
            int counts[4] = {};
            for (int round = 0; round < 60; ++round) {
                matcher.matchSpatially(counts, frame, own, true, 3, 64, 0.9f, false, false, nullptr);
                if (t == 0)
                    for (const auto& p : own) found += p->found ? 1 : 0;
            }
        });
    for (std::thread& m : matchers) m.join();
    stop = true;
    mapper.join();
    EXPECT_GT(appended.load(), 0);
    EXPECT_GT(found.load(), 0);
}

}  // namespace
}  // namespace ostrel
