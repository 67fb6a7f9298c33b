#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "vision/base/image_test_material.h"
#include "vision/compute/brisk_descriptor_extractor.h"
#include "vision/compute/oast_detector_9_16.h"

namespace dodizoVoduvavu {
namespace {

constexpr int kThreads = 4;

std::vector<ostrel::InterestPoint> keypointsOf(const ostrel::Image<unsigned char>& image) {
    OastDetector9_16 detector(image.width, image.height);
    detector.threshold = 50;
    detector.detect(image.data);
    std::vector<ostrel::InterestPoint> keypoints;
    int n = 0;
    for (const CvPoint& c : detector.nms(image.data)) {
        ostrel::InterestPoint p;
        p.coordsPixel = TooN::makeVector(static_cast<float>(c.x), static_cast<float>(c.y));
        p.size = 10.0 + 3.0 * (n++ % 5);
        keypoints.push_back(p);
    }
    return keypoints;
}

// One extractor serves four threads at once; each gets exactly the single-threaded result.
TEST(BriskStress, OneExtractorFromFourThreads) {
    const auto image = ostrel::testing::skimagePng("camera.png", true);
    ASSERT_TRUE(image) << "python3-skimage's camera.png is missing";
    const BriskDescriptorExtractor extractor(true, true, 1.0f);
    const std::vector<ostrel::InterestPoint> keypoints = keypointsOf(*image);
    std::vector<ostrel::InterestPoint> expectedPoints = keypoints;
    ostrel::Layer<unsigned char> expected;
    extractor.compute(*image, expectedPoints, expected);
    ASSERT_GT(expected.height, 50);

    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Extractors made at the same time share the one table.
            const BriskDescriptorExtractor own(true, true, 1.0f);
            if (&own.pattern() != &extractor.pattern()) ++mismatches[t];
            for (int round = 0; round < 3; ++round) {
                std::vector<ostrel::InterestPoint> points = keypoints;
                ostrel::Layer<unsigned char> descriptors;
                (round % 2 ? own : extractor).compute(*image, points, descriptors);
                if (descriptors.height != expected.height ||
                    !std::equal(descriptors.data,
                                descriptors.data + expected.width * expected.height, expected.data))
                    ++mismatches[t];
                for (std::size_t k = 0; k < points.size() && k < expectedPoints.size(); ++k)
                    if (points[k].angle != expectedPoints[k].angle) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace dodizoVoduvavu
