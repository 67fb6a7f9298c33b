// The image operations keep no state of their own: several threads decoding, encoding, scaling
// and detecting on their own images at once get what one thread gets alone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "vision/base/free_image_for_the_run.h"
#include "vision/base/image_test_material.h"
#include "vision/compute/features/keypoints/vexholm_keypoint_detector.h"
#include "vision/compute/kernels/image_scaling.h"

namespace ostrel {
namespace {

struct Result {
    std::vector<unsigned char> jpeg, decoded, scaled;
    std::vector<float> keypoints;
    bool operator==(const Result&) const = default;
};

// One round on a 160 x 120 cut of the photograph: JPEG out and back in, an odd rescale through
// the image library and the corner detector with smoothing.
Result round(const Image<unsigned char>& grey) {
    Result result;
    Image<unsigned char>::toStream(result.jpeg, grey);
    Image<unsigned char> decoded;
    Image<unsigned char>::fromStream(result.jpeg, decoded, true);
    result.decoded.assign(decoded.data, decoded.data + decoded.width * decoded.height);
    Image<unsigned char> scaled;
    scaleImage(decoded, scaled, 101, 77);
    result.scaled.assign(scaled.data, scaled.data + scaled.width * scaled.height);
    VexholmKeypointDetector detector(VexholmKeypointDetectorConfig{3, 100, {}});
    std::vector<InterestPoint> keypoints;
    detector.getKeypoints(decoded, keypoints, nullptr, true);
    for (const InterestPoint& p : keypoints) result.keypoints.insert(result.keypoints.end(), {p.coordsPixel[0], p.coordsPixel[1]});
    return result;
}

TEST(ImagePipelineStressTest, ThreadsOnTheirOwnImagesGetTheSingleThreadResults) {
    const auto camera = testing::skimagePng("camera.png", true);
    ASSERT_TRUE(camera.has_value()) << "python3-skimage provides camera.png";
    constexpr int kThreads = 4, kRounds = 6;
    std::vector<Image<unsigned char>> images;
    std::vector<Result> expected;
    for (int t = 0; t < kThreads; ++t) {
        images.push_back(camera->subImage(60 * t, 40 * t, 160, 120, 1));
        expected.push_back(round(images.back()));
    }
    std::vector<int> matches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) matches[t] += round(images[t]) == expected[t];
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(matches[t], kRounds) << "thread " << t;
}

}  // namespace
}  // namespace ostrel
