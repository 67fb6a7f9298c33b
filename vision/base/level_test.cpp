#include "vision/base/level.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vision/base/binary_stream_testing.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/base/layer_test_support.h"
#include "vision/base/serializer_cache.h"
#include "vision/base/variant_convert.h"

namespace ostrel {
namespace {

using ::ostrel::testing::kReadings;
using ::ostrel::testing::Reading;

// A level's image is stored JPEG-encoded.
Level levelOf(int width, int height, unsigned char value) {
    Level level;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height, value);
    level.im = Image<unsigned char>(width, height, pixels.data(), FrameColorSpaceGreyscale);
    level.scaleFactors = TooN::makeVector(2.0f, 3.0f);
    level.subSampling = SubSampling::TwoThirds;
    return level;
}

TEST(Level, NewLevelIsEmpty) {
    const Level level;
    EXPECT_EQ(level.im.width, 0);
    EXPECT_EQ(level.im.colorSpace, FrameColorSpaceGreyscale);
    EXPECT_EQ(level.getScaleFactors()[0], 0.0f);
    EXPECT_EQ(level.getScaleFactors()[1], 0.0f);
    EXPECT_EQ(level.subSampling, SubSampling::None);
    EXPECT_EQ(&level.getScaleFactors(), &level.scaleFactors);
}

// Copies share the pixels; assignment copies them (into the destination's own buffer when the
// shape already fits).
TEST(Level, CopyingSharesAndAssignmentCopiesPixels) {
    const Level source = levelOf(4, 3, 9);
    const Level shared = source;
    EXPECT_EQ(shared.im.data, source.im.data);

    Level other = levelOf(2, 2, 1);
    other = source;
    EXPECT_NE(other.im.data, source.im.data);
    EXPECT_EQ(other.im.width, 4);
    EXPECT_EQ(other.im.height, 3);
    EXPECT_EQ(std::memcmp(other.im.data, source.im.data, 12), 0);
    EXPECT_EQ(other.scaleFactors[1], 3.0f);
    EXPECT_EQ(other.subSampling, SubSampling::TwoThirds);

    Level sameShape = levelOf(4, 3, 1);
    unsigned char* const own = sameShape.im.data;
    sameShape = source;
    EXPECT_EQ(sameShape.im.data, own);
    EXPECT_EQ(own[11], 9);

    // A copy assigned from its source already holds the pixels (no copy onto themselves).
    Level copy = source;
    copy = source;
    EXPECT_EQ(copy.im.data, source.im.data);
    EXPECT_EQ(copy.im.width, 4);

    Level self = levelOf(4, 3, 5);
    const Level& alias = self;
    self = alias;
    EXPECT_EQ(self.im.data[0], 5);
}

TEST(Level, StoredForm) {
    const Level level = levelOf(3, 2, 7);
    std::map<std::string, Variant> members;
    SerializerCache cache;
    level.toCompositeData(members, cache);
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members["subSampling"].as<int>(), 2);
    EXPECT_EQ(members["scaleFactor"].as<double>(), 2.5);
    ASSERT_EQ(members["scaleFactors"].asArray().size(), 2u);
    EXPECT_EQ(members["scaleFactors"].asArray()[1].as<double>(), 3.0);

    const std::string bytes = ::ostrel::testing::writeBinary(level);
    for (const Reading reading : kReadings) {
        Level loaded;
        ASSERT_TRUE(::ostrel::testing::read(reading, bytes, loaded));
        EXPECT_EQ(loaded.im.width, 3);
        EXPECT_EQ(loaded.im.data[5], 7);
        EXPECT_EQ(loaded.scaleFactors[0], 2.0f);
        EXPECT_EQ(loaded.scaleFactors[1], 3.0f);
        EXPECT_EQ(loaded.subSampling, SubSampling::TwoThirds);
    }
}

// Files that carry one scale for both axes.
TEST(Level, SingleScaleFactorOnlyWithoutTheVector) {
    const struct {
        std::map<std::string, Variant> members;
        float x, y;
    } cases[] = {
        {{{"scaleFactor", Variant(2.0)}}, 2.0f, 2.0f},
        {{{"scaleFactors", Variant(TooN::makeVector(2.0f, 3.0f))}, {"scaleFactor", Variant(9.0)}}, 2.0f, 3.0f},
        {{}, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        Level level = levelOf(2, 2, 1);
        std::map<std::string, Variant> members = c.members;
        members["other"] = Variant(1);
        SerializerCache cache;
        level.fromCompositeData(members, cache);
        EXPECT_EQ(level.scaleFactors[0], c.x);
        EXPECT_EQ(level.scaleFactors[1], c.y);
        EXPECT_EQ(level.im.width, 2) << "an absent image keeps the level's";
        EXPECT_EQ(members.size(), 1u) << "read keys are removed";
    }
}

}  // namespace
}  // namespace ostrel
