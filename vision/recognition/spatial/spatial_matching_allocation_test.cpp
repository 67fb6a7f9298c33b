// Spatial matching runs for every camera frame: once a thread has matched a frame, matching
// another as large must not touch the heap. This binary links the allocation counter to
// count the allocations made while matching.
#include <gtest/gtest.h>

#include <random>

#include "testsupport/allocation_counter.h"
#include "vision/recognition/spatial/spatial_knn_matcher.h"

namespace ostrel {
namespace {

TEST(SpatialMatchingAllocation, SecondFrameMatchesWithoutTouchingTheHeap) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> x(0, 640), y(0, 480);
    std::uniform_int_distribution<int> byte(0, 255);
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(Image<unsigned char>(640, 480, nullptr, FrameColorSpaceGreyscale));
    for (int i = 0; i < 4; ++i) frame->levels[i].scaleFactors = TooN::makeVector(float(1 << i), float(1 << i));
    std::vector<std::shared_ptr<FeaturePoint>> features;
    for (int i = 0; i < 1000; ++i) {
        auto f = std::make_shared<FeaturePoint>(32);
        f->coordsPixel = TooN::makeVector(x(random), y(random));
        f->level = i % 4;
        f->angle = i % 360;
        for (auto& b : f->descriptor) b = static_cast<unsigned char>(byte(random));
        features.push_back(f);
    }
    std::sort(features.begin(), features.end(),
              [](const auto& a, const auto& b) { return a->coordsPixel[1] < b->coordsPixel[1]; });
    frame->featurePoints = features;
    frame->lookUpTable = frame.getLookUpTableForFilteredPoints(features);

    std::vector<std::shared_ptr<SDTrackingPoint>> points;
    for (int i = 0; i < 500; ++i) {
        auto p = std::make_shared<SDTrackingPoint>();
        const FeaturePoint& f = *features[static_cast<std::size_t>(2 * i)];
        p->pixProjected = TooN::makeVector(f.coordsPixel[0] + 1.5f, f.coordsPixel[1] - 1.0f);
        p->sceneLevel = i % 4;
        for (int m = 0; m < 1 + i % 4; ++m) {
            DescriptorWithWorldPos d;
            d.descriptor = f.descriptor;
            d.descriptor[static_cast<std::size_t>(m)] ^= 0x3;
            d.level = m;
            p->addMeasDescriptor(d);
        }
        p->matchDescriptor = f.descriptor;
        p->keepForMapping = i % 2 == 0;
        points.push_back(p);
    }
    Image<unsigned char> maskImage(640, 480, nullptr, FrameColorSpaceGreyscale);
    std::fill(maskImage.data, maskImage.data + 640 * 480, 100);
    const ScaledSubImage<unsigned char> mask(maskImage, 1.0f);

    const SpatialKNNMatcher matcher;
    int counts[4] = {};
    const auto matchAll = [&] {
        for (bool useMeasured : {true, false}) {
            matcher.matchSpatially(counts, frame, points, useMeasured, 8, 80, 0.9f, true, false, nullptr);
            matcher.matchSpatially(counts, frame, points, useMeasured, 8, 80, 0.9f, false, false, &mask);
            matcher.matchSpatiallyWithOutlierRemoval(counts, frame, points, useMeasured, 8, 80, 0.9f, true, false,
                                                     &mask);
        }
    };
    matchAll();
    const long before = ::norvaso::testing::allocationCount();
    matchAll();
    EXPECT_EQ(::norvaso::testing::allocationCount() - before, 0);
    EXPECT_GT(counts[0] + counts[1] + counts[2] + counts[3], 0);

    std::vector<TooN::Vector<2, float>> queries, targets;
    for (const auto& p : points) queries.push_back(p->pixProjected);
    for (const auto& f : features) targets.push_back(f->coordsPixel);
    std::vector<std::vector<int>> neighbours;
    const TooN::Vector<2, float> offset = TooN::Zeros;
    matcher.calcKNearestNeighbours(queries, targets, 20, 12.0f, offset, neighbours);
    const long beforeNeighbours = ::norvaso::testing::allocationCount();
    matcher.calcKNearestNeighbours(queries, targets, 20, 12.0f, offset, neighbours);
    EXPECT_EQ(::norvaso::testing::allocationCount() - beforeNeighbours, 0);
}

}  // namespace
}  // namespace ostrel
