#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/base/level.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/features/orb/orb_test_support.h"

namespace cmp {
namespace {

struct Features {
    std::vector<float> coordinates;
    std::vector<unsigned char> descriptors;
    bool operator==(const Features&) const = default;
};

// Recognition of camera pictures on the vision pool while the render thread extracts key-frame
// features: several extractions at once share only the scratch pool.
Features extract(const ostrel::Image<unsigned char>& image, bool hybrid) {
    std::vector<ostrel::Level> levels(4);
    for (int i = 1; i < 4; ++i) levels[i].subSampling = ostrel::SubSampling::Half;
    std::vector<ostrel::InterestPoint> points;
    ostrel::Layer<unsigned char> descriptors;
    ComputeEngine* engine = ComputeEngine::get_instance();
    if (hybrid) {
        std::vector<std::pair<ostrel::Layer<short>, ostrel::Layer<short>>> gradients;
        engine->hybrid(image, levels, points, descriptors, {4, 4, 2, 2}, 700, gradients, nullptr, nullptr, true, false);
    } else {
        std::vector<int> thresholds = {12, 12, 12, 12};
        engine->orb_recognition(false, image, levels, points, descriptors, {4, 4, 2, 2}, thresholds, 512, nullptr,
                                nullptr, FunctionType::ANY, false, false);
    }
    Features f;
    for (const auto& p : points) {
        f.coordinates.push_back(p.coordsPixel[0]);
        f.coordinates.push_back(p.coordsPixel[1]);
    }
    f.descriptors.assign(descriptors.data, descriptors.data + 32 * static_cast<std::size_t>(descriptors.height));
    return f;
}

TEST(OrbExtractionStressTest, ConcurrentExtractionsGiveTheSingleThreadResults) {
    const auto left = testing::cameraPicture("left");
    const auto right = testing::cameraPicture("right");
    ASSERT_TRUE(left && right) << "python3-skimage's pictures are missing";
    const ostrel::Image<unsigned char>* images[2] = {&*left, &*right};
    Features expected[2][2];
    for (int image = 0; image < 2; ++image)
        for (int hybrid = 0; hybrid < 2; ++hybrid) expected[image][hybrid] = extract(*images[image], hybrid != 0);

    constexpr int kThreads = 4, kRounds = 3;
    std::vector<std::thread> threads;
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const int image = (t + round) % 2, hybrid = t / 2;
                mismatches[t] += extract(*images[image], hybrid != 0) == expected[image][hybrid] ? 0 : 1;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace cmp
