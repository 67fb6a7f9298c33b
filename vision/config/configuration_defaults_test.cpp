// Every parameter of the store against the hand-checked fixture testdata/config/
// configuration_defaults.txt: names, declaration order, tags and defaults bit for bit, in the
// classes, in the store's composite and after a JSON round trip.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/material.h"
#include "vision/base/json_output_stream.h"
#include "vision/config/configuration_testing.h"

namespace ostrel {
namespace {

using testing::ConfigurationTest;
using testing::identical;
using testing::Values;

struct FixtureEntry {
    std::string className;
    std::string key;
    Variant value;  // of the fixture's tag
};

Variant parseDefault(char tag, const std::string& text) {
    switch (tag) {
        case 'B':
            EXPECT_TRUE(text == "true" || text == "false") << text;
            return Variant(text == "true");
        case 'I':
            return Variant(static_cast<int>(std::strtol(text.c_str(), nullptr, 10)));
        case 'U':
            return Variant(static_cast<unsigned int>(std::strtoul(text.c_str(), nullptr, 10)));
        case 'F':
            return Variant(std::strtof(text.c_str(), nullptr));
        case 'D':
            return Variant(std::strtod(text.c_str(), nullptr));
        default:
            ADD_FAILURE() << "unknown tag " << tag;
            return Variant();
    }
}

std::vector<FixtureEntry> readFixture() {
    std::ifstream in(norvaso::testing::testData("config/configuration_defaults.txt"));
    EXPECT_TRUE(in.good());
    std::vector<FixtureEntry> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string className, key, tag, text;
        fields >> className >> key >> tag >> text;
        EXPECT_EQ(tag.size(), 1u) << line;
        entries.push_back({className, key, parseDefault(tag[0], text)});
    }
    return entries;
}

// Class name -> key -> default, from the fixture.
std::map<std::string, Values> fixtureByClass() {
    std::map<std::string, Values> classes;
    for (const FixtureEntry& entry : readFixture()) classes[entry.className][entry.key] = entry.value;
    return classes;
}

using ConfigurationDefaultsTest = ConfigurationTest;

TEST_F(ConfigurationDefaultsTest, EveryClassDeclaresTheFixtureKeysInOrderWithTheirDefaults) {
    std::vector<FixtureEntry> declared;
    testing::forEachClass([&declared](auto tag) {
        using X = typename decltype(tag)::type;
        ConfigurationStore::Defaults<X>::forEachParameter([&declared](const auto& parameter) {
            declared.push_back({ConfigurationStore::Defaults<X>::compositeName, parameter.name,
                                Variant(parameter.defaultValue)});
            EXPECT_FALSE(parameter.isOverridden()) << parameter.name;
        });
    });
    const std::vector<FixtureEntry> fixture = readFixture();
    ASSERT_EQ(declared.size(), fixture.size());
    for (std::size_t i = 0; i < fixture.size(); ++i) {
        EXPECT_EQ(declared[i].className, fixture[i].className) << i;
        EXPECT_EQ(declared[i].key, fixture[i].key) << i;
        EXPECT_TRUE(identical(declared[i].value, fixture[i].value))
            << fixture[i].className << "." << fixture[i].key << ": " << testing::describe(declared[i].value)
            << " against " << testing::describe(fixture[i].value);
    }

    // The key counts of the classes, and the defaults whose exact bits matter most, written out.
    const std::map<std::string, Values> classes = fixtureByClass();
    const std::map<std::string, std::size_t> counts = {
        {"ImageRecognitionConfiguration", 7}, {"CVConfig", 1}, {"ImageTrackerConfiguration", 30},
        {"LocalizerConfiguration", 12}, {"SlamDescriptorTrackerConfiguration", 35},
        {"ModelBasedTrackerConfiguration", 20}, {"TravimoConfiguration", 25},
        {"ReconstructionConfiguration", 33}, {"TrackingPointManager", 5}};
    ASSERT_EQ(classes.size(), counts.size());
    for (const auto& [name, count] : counts) EXPECT_EQ(classes.at(name).size(), count) << name;
    // One unit in the last place above the double nearest to 0.026.
    EXPECT_EQ(ConfigurationStore::Defaults<ReconstructionConfiguration>::planeConfidenceFlatnessScale.defaultValue,
              std::nextafter(0.026, 1.0));
    EXPECT_EQ(ConfigurationStore::Defaults<ModelBasedTrackerConfiguration>::SLIDING_EDGE_DIST.defaultValue,
              4.4477997f);
    EXPECT_EQ(ConfigurationStore::Defaults<TravimoConfiguration>::JACOBIAN_POSE_INFO_INITPT_EXP.defaultValue,
              -7.3979400087);
    EXPECT_EQ(ConfigurationStore::Defaults<TravimoConfiguration>::MAPPING_AVOID_POINTS_RADIUS.defaultValue,
              5.3333333333);
}

TEST_F(ConfigurationDefaultsTest, TheStoreWritesEveryClassWithEveryKeyAtItsDefault) {
    std::map<std::string, Variant> members;
    SerializerCache cache;
    ConfigurationStore::currentConfig().toCompositeData(members, cache);

    const std::map<std::string, Values> fixture = fixtureByClass();
    ASSERT_EQ(members.size(), fixture.size());
    for (const auto& [className, keys] : fixture) {
        const auto found = members.find(className);
        ASSERT_NE(found, members.end()) << className;
        ASSERT_EQ(found->second.type(), Variant::Composite) << className;
        EXPECT_TRUE(testing::sameValues(found->second.asComposite(), keys)) << className;
    }
}

// The store written as a JSON text and applied back as a configuration text: every parameter
// comes back with the bits of its default, and the text itself holds them exactly.
TEST_F(ConfigurationDefaultsTest, DefaultsSurviveAJsonRoundTripBitForBit) {
    std::ostringstream written;
    JsonOutputStream(written) << ConfigurationStore::currentConfig();

    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(written.str(), root));
    const std::map<std::string, Values> fixture = fixtureByClass();
    for (const auto& [className, keys] : fixture) {
        for (const auto& [key, value] : keys) {
            const Json::Value& json = root[className][key];
            ASSERT_FALSE(json.isNull()) << className << "." << key;
            if (value.type() == Variant::Double) {
                EXPECT_TRUE(identical(Variant(json.asDouble()), value)) << className << "." << key;
            } else if (value.type() == Variant::Float) {
                EXPECT_TRUE(identical(Variant(static_cast<float>(json.asDouble())), value)) << className << "." << key;
            }
        }
    }

    root["Version"] = 1;
    ASSERT_TRUE(testing::apply(root.toStyledString()).success);
    testing::forEachClass([&fixture](auto tag) {
        using X = typename decltype(tag)::type;
        const char* name = ConfigurationStore::Defaults<X>::compositeName;
        EXPECT_TRUE(testing::sameValues(testing::effectiveValuesOf<X>(), fixture.at(name))) << name;
        EXPECT_EQ(testing::overriddenCount<X>(), static_cast<int>(fixture.at(name).size())) << name;
    });
}

}  // namespace
}  // namespace ostrel
