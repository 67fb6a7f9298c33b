#include "vision/map/map_scales.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "vision/map/stored_form_testing.h"

namespace ostrel {
namespace {

using testing::kStoredForms;
using testing::nameOf;

const char* const kKeys[] = {"xMin", "xMax", "yMin", "yMax", "zMin", "zMax", "xAvg",
                             "xSigma", "yAvg", "ySigma", "zAvg", "zSigma", "medianDepth"};

// The stored text of the JSON stream: an exact record of every value.
std::string json(const MapScales& scales) {
    std::ostringstream out;
    JsonOutputStream(out) << scales;
    return out.str();
}

TEST(MapScales, DefaultsRoundTripExactly) {
    const MapScales defaults;
    EXPECT_EQ(defaults.xMin, 1.7976931348623157e308);
    EXPECT_EQ(defaults.xMax, -1.7976931348623157e308);
    EXPECT_EQ(defaults.zMin, 1.7976931348623157e308);
    EXPECT_EQ(defaults.medianDepth, -1.0);
    EXPECT_EQ(defaults.ySigma, 0.0);

    std::map<std::string, Variant> members;
    SerializerCache cache;
    defaults.toCompositeData(members, cache);
    ASSERT_EQ(members.size(), 13u);
    for (const char* key : kKeys) EXPECT_EQ(members.at(key).type(), Variant::Double) << key;

    MapScales changed;
    changed.xMin = -2.5;
    changed.yMax = 1e-300;
    changed.zSigma = 0.1;
    changed.medianDepth = 3.14159265358979;
    for (const MapScales& original : {defaults, changed}) {
        for (const auto form : kStoredForms) {
            SCOPED_TRACE(nameOf(form));
            MapScales read;
            read.xAvg = 42.0;
            ASSERT_TRUE(testing::storeAndLoad(form, original, read));
            EXPECT_EQ(json(read), json(original));
            EXPECT_EQ(read.xMin, original.xMin);
            EXPECT_EQ(read.xMax, original.xMax);
            EXPECT_EQ(read.medianDepth, original.medianDepth);
        }
    }
}

TEST(MapScales, ReadsOnlyTheKeysPresent) {
    MapScales scales;
    scales.xAvg = 7.0;
    std::map<std::string, Variant> members{{"medianDepth", Variant(2.5)}, {"scale", Variant(1.0)}};
    SerializerCache cache;
    scales.fromCompositeData(members, cache);
    EXPECT_EQ(scales.medianDepth, 2.5);
    EXPECT_EQ(scales.xAvg, 7.0);
    EXPECT_EQ(scales.xMin, 1.7976931348623157e308);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.count("scale"), 1u);
}

}  // namespace
}  // namespace ostrel
