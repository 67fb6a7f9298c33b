// The forest against brute force on ORB descriptors of real pictures: python3-skimage's images
// as stored targets, the right view of its stereo motorcycle pair as the camera frame (the left
// view is one of the targets).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vision/base/image_test_material.h"
#include "vision/base/level.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/recognition/random_forest.h"
#include "vision/recognition/random_forest_testing.h"
#include "vision/recognition/target_forest.h"

namespace ostrel {
namespace {

using Words = std::vector<unsigned>;

// The 32-byte ORB descriptors of a grey picture, packed into words.
Words orbWords(const Image<unsigned char>& image) {
    std::vector<Level> levels(4);
    for (std::size_t i = 1; i < levels.size(); ++i) levels[i].subSampling = SubSampling::Half;
    std::vector<InterestPoint> points;
    Layer<unsigned char> descriptors;
    std::vector<int> thresholds = {20, 20, 20, 20};
    EXPECT_TRUE(cmp::ComputeEngine::get_instance()->orb_recognition(false, image, levels, points, descriptors,
                                                                    {5, 5, 2, 2}, thresholds, 500, nullptr, nullptr,
                                                                    cmp::FunctionType::ANY, false, false));
    Words words;
    layer2desc(descriptors, words);
    return words;
}

Image<unsigned char> skimagePicture(const std::string& name) {
    const auto found = testing::skimagePng(name, true);
    if (!found) ADD_FAILURE() << "python3-skimage's " << name << " is missing";
    return found ? *found : Image<unsigned char>();
}

TEST(RandomForestRecall, FindsTheBruteForceNearestOfMostRealDescriptors) {
    const char* targets[] = {"astronaut.png", "camera.png", "coffee.png", "chelsea.png", "coins.png", "ihc.png",
                             "page.png",      "brick.png",  "grass.png",  "gravel.png", "horse.png", "motorcycle_left.png"};
    std::vector<Words> images;
    for (const char* name : targets) {
        images.push_back(orbWords(skimagePicture(name)));
        ASSERT_GT(images.back().size(), 8u * 50) << name;
    }
    const std::size_t motorcycle = images.size() - 1;
    const Words query = orbWords(skimagePicture("motorcycle_right.png"));
    const std::size_t queries = query.size() / 8;
    ASSERT_GT(queries, 200u);

    NVRandGen::_engine.seed(2024);
    const RandomForest forest(images, DescriptorWords256, 16, 1000);
    Words store;
    for (const Words& image : images) store.insert(store.end(), image.begin(), image.end());
    const std::size_t stored = store.size() / 8;

    std::size_t found = 0;
    for (unsigned q = 0; q < queries; ++q) {
        unsigned nearest = ~0u;
        for (std::size_t s = 0; s < stored; ++s) nearest = std::min(nearest, testing::hamming(&query[8 * q], &store[8 * s], 8));
        unsigned best = ~0u;
        for (unsigned t = 0; t < 16; ++t) {
            unsigned index, distance;
            forest.random_tree_search(t, query, q, index, distance, 1.0f);  // no ratio test
            if (index != RandomForest::nullIndex) best = std::min(best, distance);
        }
        found += best == nearest;
    }
    const double recall = static_cast<double>(found) / static_cast<double>(queries);
    std::printf("recall@1 of 16 trees over %zu descriptors of %zu pictures: %.3f (%zu queries)\n", stored,
                images.size(), recall, queries);
    // The first run found 0.784 with this seed, and 0.77 to 0.84 with seeds 1 to 6: the
    // threshold sits below all of them.
    EXPECT_GE(recall, 0.72);

    // Voting picks the left view for the right one.
    EXPECT_EQ(forest.classify(query, 0), motorcycle);
}

}  // namespace
}  // namespace ostrel
