#include "vision/base/configuration_store.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "vision/base/configuration_defaults.h"
#include "vision/base/json_input_stream.h"
#include "vision/base/json_output_stream.h"

namespace ostrel {
namespace {

// Two configuration classes in the way the engine's own are built, and one without parameters.
struct DetectorParameters {
    float MASKING_SCALE_EXP = 1.5f;
    int MAX_FEATURES = 300;
    bool USE_NMS = true;
    std::string MODE = "fast";
    std::vector<int> LEVELS = {1, 2};
    template <typename F>
    void fields(F&& visit) {
        visit("MASKING_SCALE_EXP", MASKING_SCALE_EXP);
        visit("MAX_FEATURES", MAX_FEATURES);
        visit("USE_NMS", USE_NMS);
        visit("MODE", MODE);
        visit("LEVELS", LEVELS);
    }
};

struct MapperParameters {
    double KEYFRAME_DISTANCE = 0.1;
    unsigned int MAX_KEYFRAMES = 40;
    template <typename F>
    void fields(F&& visit) {
        visit("KEYFRAME_DISTANCE", KEYFRAME_DISTANCE);
        visit("MAX_KEYFRAMES", MAX_KEYFRAMES);
    }
};

struct NoParameters {
    template <typename F>
    void fields(F&&) {}
};

// Hooks registered before and after the classes' own, which check what the classes' hooks have
// (not) done yet when they run.
struct OrderProbe {
    std::vector<std::string> seen;
};
OrderProbe probe;

void registerProbe(const std::string& name);

struct ProbeBefore {
    ProbeBefore() { registerProbe("before"); }
} probeBefore;

class DetectorConfig : public DetectorParameters {
public:
    DetectorConfig() : DetectorParameters(ConfigurationHook.current()) {}
    static ConfigurationStore::Defaults<DetectorParameters> ConfigurationHook;
};
ConfigurationStore::Defaults<DetectorParameters> DetectorConfig::ConfigurationHook("DetectorConfig");

class MapperConfig : public MapperParameters {
public:
    MapperConfig() : MapperParameters(ConfigurationHook.current()) {}
    static ConfigurationStore::Defaults<MapperParameters> ConfigurationHook;
};
ConfigurationStore::Defaults<MapperParameters> MapperConfig::ConfigurationHook("MapperConfig");

ConfigurationStore::Defaults<NoParameters> emptyConfigHook("EmptyConfig");

struct ProbeAfter {
    ProbeAfter() { registerProbe("after"); }
} probeAfter;

void registerProbe(const std::string& name) {
    ConfigurationStore::registerHook(
        [name](std::map<std::string, Variant>& members, SerializerCache&) {
            probe.seen.push_back(name + " to: " + std::to_string(members.size()));
        },
        [name](std::map<std::string, Variant>&, SerializerCache&) {
            probe.seen.push_back(name + " from: " + std::to_string(DetectorConfig().MAX_FEATURES));
        },
        [name] { probe.seen.push_back(name + " reset: " + std::to_string(DetectorConfig().MAX_FEATURES)); });
}

std::string writeJson(Serializable& record) {
    std::ostringstream out;
    JsonOutputStream(out) << record;
    return out.str();
}

bool load(const std::string& text) {
    std::istringstream in(text);
    JsonInputStream stream(in);
    stream >> ConfigurationStore::currentConfig();
    return stream.good();
}

TEST(ConfigurationStoreTest, LoadsAFileOverDefaults) {
    DetectorConfig::ConfigurationHook.current().MAX_FEATURES = 5;
    MapperConfig::ConfigurationHook.current().MAX_KEYFRAMES = 2;
    const DetectorConfig before;

    // The loader's order: reset, unhide, read.
    ConfigurationStore::reset();
    EXPECT_EQ(DetectorConfig().MAX_FEATURES, 300);
    EXPECT_EQ(MapperConfig().MAX_KEYFRAMES, 40u);
    EXPECT_FALSE(ConfigurationStore::currentConfig().isUnhidden());
    ConfigurationStore::unhide();
    EXPECT_TRUE(ConfigurationStore::currentConfig().isUnhidden());
    ASSERT_TRUE(load(R"({
        // comments are allowed
        "DetectorConfig": {"MASKING_SCALE_EXP": 2.25, "LEVELS": [4, 5, 6], "MODE": "slow", "UNKNOWN": 1},
        "MapperConfig": {"KEYFRAME_DISTANCE": 0.5},
        "OtherConfig": {"X": 1}
    })"));

    const DetectorConfig detector;
    EXPECT_EQ(detector.MASKING_SCALE_EXP, 2.25f);
    EXPECT_EQ(detector.MAX_FEATURES, 300);
    EXPECT_TRUE(detector.USE_NMS);
    EXPECT_EQ(detector.MODE, "slow");
    EXPECT_EQ(detector.LEVELS, (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(MapperConfig().KEYFRAME_DISTANCE, 0.5);
    EXPECT_EQ(MapperConfig().MAX_KEYFRAMES, 40u);
    // Objects made earlier keep what they took at construction.
    EXPECT_EQ(before.MAX_FEATURES, 5);

    ConfigurationStore::reset();
    EXPECT_EQ(DetectorConfig().MASKING_SCALE_EXP, 1.5f);
    EXPECT_EQ(DetectorConfig().LEVELS, (std::vector<int>{1, 2}));
    EXPECT_EQ(MapperConfig().KEYFRAME_DISTANCE, 0.1);
    EXPECT_FALSE(ConfigurationStore::currentConfig().isUnhidden());
}

TEST(ConfigurationStoreTest, WritesOneMemberPerClassWithParameters) {
    ConfigurationStore::reset();
    EXPECT_EQ(writeJson(ConfigurationStore::currentConfig()),
              "{\"DetectorConfig\":{\"LEVELS\":[1,2],\"MASKING_SCALE_EXP\":1.5,\"MAX_FEATURES\":300,"
              "\"MODE\":\"fast\",\"USE_NMS\":true},"
              "\"MapperConfig\":{\"KEYFRAME_DISTANCE\":0.10000000000000001,\"MAX_KEYFRAMES\":40}}\n");
}

TEST(ConfigurationStoreTest, ABadFileChangesNothing) {
    ConfigurationStore::reset();
    DetectorConfig::ConfigurationHook.current().MAX_FEATURES = 7;
    EXPECT_FALSE(load(R"({"DetectorConfig": {"MAX_FEATURES": {"x": 1}, "MODE": "slow"}})"));
    EXPECT_FALSE(load(R"({"DetectorConfig": {"MODE": "slow")"));
    EXPECT_EQ(DetectorConfig().MAX_FEATURES, 7);
    EXPECT_EQ(DetectorConfig().MODE, "fast");
    ConfigurationStore::reset();
}

TEST(ConfigurationStoreTest, HooksRunInRegistrationOrder) {
    ConfigurationStore::reset();
    DetectorConfig::ConfigurationHook.current().MAX_FEATURES = 9;
    probe.seen.clear();
    writeJson(ConfigurationStore::currentConfig());
    load(R"({"DetectorConfig": {"MAX_FEATURES": 11}})");
    ConfigurationStore::reset();
    EXPECT_EQ(probe.seen, (std::vector<std::string>{
                              "before to: 0", "after to: 2",        // writing
                              "before to: 0", "after to: 2",        // the template for reading
                              "before from: 9", "after from: 11",   // reading back
                              "before reset: 11", "after reset: 300",
                          }));
}

}  // namespace
}  // namespace ostrel
