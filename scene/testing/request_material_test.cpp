// Real texts from the JSON Parsing Test Suite and the Big List of Naughty Strings through the
// dispatcher: as whole requests, as argument values and as keys.
#include <gtest/gtest.h>
#include <json/reader.h>

#include "scene/core/json_converter.h"
#include "scene/testing/scene_fakes.h"
#include "scene/testing/scene_material.h"

namespace norvaso::sdk_core::testing {
namespace {

TEST(RequestMaterialTest, SuiteFilesAsRequestsRunNothingAndLeaveTheLockFree) {
    const std::vector<NamedText> suite = jsonParsingSuite();
    int accepted = 0, rejected = 0;
    for (const NamedText& file : suite) {
        accepted += file.name.rfind("y_", 0) == 0;
        rejected += file.name.rfind("n_", 0) == 0;
    }
    ASSERT_GT(accepted, 0);
    ASSERT_GT(rejected, 0);
    SceneHarness harness;
    for (const NamedText& file : suite) {
        EXPECT_EQ(harness.request(file.text).getText(), "") << file.name;
        EXPECT_EQ(harness.engine().lockDepthForTesting(), 0) << file.name;
    }
    EXPECT_TRUE(harness.log.entries().empty());
}

TEST(RequestMaterialTest, SuiteValuesAsArgumentsNeverThrow) {
    SceneHarness harness;
    long id = 1;
    for (const NamedText& file : jsonParsingSuite()) {
        if (file.name.rfind("y_", 0) != 0) {
            continue;
        }
        // Each accepted document as every argument of a create and of the getters.
        const std::string value = file.text;
        const std::string create = R"({"is":"AR.i.probeInterface.create","objectId":)" +
                                   std::to_string(id) + R"(,"type":)" + value + R"(,"value":)" +
                                   value + R"(,"text":)" + value + "}";
        harness.request(create);
        const std::string get = R"({"is":"AR.i.probeInterface.getJson","objectId":)" + value + "}";
        harness.request(get);
        EXPECT_EQ(harness.engine().lockDepthForTesting(), 0) << file.name;
        ++id;
    }
    EXPECT_GT(harness.engine().objectCount(), 0u);
    EXPECT_EQ(harness.engine().objectCount(), harness.probe()->getObjects().size());
}

TEST(RequestMaterialTest, NaughtyTextsComeBackAsTheSameText) {
    SceneHarness harness;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    long id = 1;
    for (const std::string& text : naughtyStrings()) {
        const std::string quoted = jsonQuoted(text);
        // As a key: no such method.
        EXPECT_EQ(harness.request(R"({"is":)" + quoted + "}").getText(), "") << text;
        // As an argument text: the reply is JSON whose value is the text.
        harness.request(R"({"is":"AR.i.probeInterface.create","objectId":)" + std::to_string(id) +
                        R"(,"text":)" + quoted + "}");
        const std::string reply =
            harness
                .request(R"({"is":"AR.i.probeInterface.getText","objectId":)" + std::to_string(id) + "}")
                .getText();
        Json::Value parsed;
        ASSERT_TRUE(reader->parse(reply.data(), reply.data() + reply.size(), &parsed, nullptr))
            << reply;
        EXPECT_EQ(parsed.asString(), text);
        ++id;
    }
    EXPECT_EQ(harness.engine().lockDepthForTesting(), 0);
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
