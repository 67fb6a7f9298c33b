#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "vision/base/image_test_material.h"
#include "vision/compute/features/brisk/brisk_descriptor_extractor.h"
#include "vision/compute/features/brisk/brisk_feature_detector.h"
#include "vision/compute/features/brisk/oast_detector_9_16.h"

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

// One detector serves four threads at once; each gets exactly the single-threaded keypoints.
TEST(BriskStress, OneDetectorFromFourThreads) {
    const auto photo = ostrel::testing::skimagePng("camera.png", true);
    ASSERT_TRUE(photo) << "python3-skimage's camera.png is missing";
    // A 256 x 256 part keeps the run short under the thread checker.
    const auto image = std::make_unique<ostrel::Image<unsigned char>>(
        256, 256, nullptr, ostrel::FrameColorSpaceGreyscale);
    for (int y = 0; y < 256; ++y)
        std::copy_n(photo->data + (100 + y) * photo->width + 100, 256, image->data + y * 256);
    const BriskFeatureDetector detector(30, 3, 1.0f);
    const ostrel::Layer<unsigned char> noMask;
    std::vector<ostrel::InterestPoint> expected;
    detector.detect(*image, expected, noMask);
    ASSERT_GT(expected.size(), 100u);

    const auto same = [](const ostrel::InterestPoint& a, const ostrel::InterestPoint& b) {
        return a.coordsPixel[0] == b.coordsPixel[0] && a.coordsPixel[1] == b.coordsPixel[1] &&
               a.size == b.size && a.response == b.response && a.level == b.level;
    };
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<ostrel::InterestPoint> keypoints;
            detector.detect(*image, keypoints, noMask);
            if (keypoints.size() != expected.size() ||
                !std::equal(keypoints.begin(), keypoints.end(), expected.begin(), same))
                ++mismatches[t];
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace dodizoVoduvavu
