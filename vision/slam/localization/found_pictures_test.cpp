// The store of the relocaliser's found pictures: a find is taken once, by its map and exact
// pose; a newer find of a map replaces the older one; only the newest few are held.
#include "vision/slam/localization/found_pictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vision/map/container/map.h"

namespace ostrel::localization {
namespace {

TooN::SE3<float> poseAt(float x) { return TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(x, 0.0f, 0.0f)); }

Image<unsigned char> pictureOf(unsigned char value) {
    const std::vector<unsigned char> pixels(8 * 6, value);
    return Image<unsigned char>(8, 6, pixels.data(), FrameColorSpaceGreyscale);
}

TEST(FoundPictures, AFindIsTakenOnceByItsMapAndExactPoseAndANewerOneReplacesIt) {
    forgetFoundPictures();
    Map a, b;
    keepFoundPicture(a, poseAt(1.0f), pictureOf(10));
    keepFoundPicture(b, poseAt(1.0f), pictureOf(20));
    EXPECT_FALSE(takeFoundPicture(a, poseAt(1.0001f))) << "another pose";
    const auto taken = takeFoundPicture(a, poseAt(1.0f));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->picture.width, 8);
    EXPECT_EQ(taken->picture.data[0], 10);
    EXPECT_FALSE(takeFoundPicture(a, poseAt(1.0f))) << "taken once";

    keepFoundPicture(b, poseAt(2.0f), pictureOf(30));
    EXPECT_FALSE(takeFoundPicture(b, poseAt(1.0f))) << "replaced by the newer find of its map";
    const auto newer = takeFoundPicture(b, poseAt(2.0f));
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->picture.data[0], 30);

    // Kept as a copy: the relocalised key frame's pixels may change after the find.
    Image<unsigned char> source = pictureOf(40);
    keepFoundPicture(a, poseAt(3.0f), source);
    source.data[0] = 41;
    EXPECT_EQ(takeFoundPicture(a, poseAt(3.0f))->picture.data[0], 40);

    // Only the newest few finds are held.
    std::vector<Map> maps(kKeptFoundPictures + 1);
    for (std::size_t i = 0; i < maps.size(); ++i) keepFoundPicture(maps[i], poseAt(4.0f), pictureOf(50));
    EXPECT_FALSE(takeFoundPicture(maps.front(), poseAt(4.0f))) << "the oldest pushed out";
    EXPECT_TRUE(takeFoundPicture(maps.back(), poseAt(4.0f)));
    forgetFoundPictures();
}

// The relocaliser keeps finds on a pool worker while the step thread's trackers take them: every
// find kept is taken once at most, whole (run under the thread sanitizer too).
TEST(FoundPictures, KeptOnOneThreadAndTakenOnAnother) {
    forgetFoundPictures();
    Map map;
    constexpr int kFinds = 400;
    std::atomic<int> kept{0};
    std::thread relocaliser([&] {
        for (int i = 0; i < kFinds; ++i) {
            keepFoundPicture(map, poseAt(static_cast<float>(i)), pictureOf(static_cast<unsigned char>(i % 256)));
            kept.store(i + 1);
        }
    });
    int taken = 0;
    for (int i = 0; i < kFinds; ++i) {
        while (kept.load() <= i) std::this_thread::yield();
        // A later find of the map may have replaced this one already.
        if (const auto found = takeFoundPicture(map, poseAt(static_cast<float>(i)))) {
            ++taken;
            EXPECT_EQ(found->picture.data[8 * 6 - 1], static_cast<unsigned char>(i % 256)) << i;
        }
    }
    relocaliser.join();
    EXPECT_GT(taken, 0);
    forgetFoundPictures();
}

}  // namespace
}  // namespace ostrel::localization
