#include "sdk/runtime/build_information_internal.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <clocale>
#include <locale>
#include <sstream>
#include <string>

#include "sdk/runtime/startup_configuration.h"

namespace norvaso::universal_sdk {
namespace {

TEST(BuildInformationTest, CompiledInTextsExactly) {
    struct Case {
        const char* name;
        const BuildInformationInternal& information;
        const char *configuration, *number, *date;
    };
    const Case cases[] = {
        {"framework", frameworkBuildInformation(), "release", "6776-520",
         "Mon Aug 23 23:03:44 2021"},
        {"vision engine", visionEngineBuildInformation(), "release", "520",
         "Mon Aug 23 10:38:30 2021"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.information.getBuildConfiguration(), c.configuration) << c.name;
        EXPECT_EQ(c.information.getBuildNumber(), c.number) << c.name;
        EXPECT_EQ(c.information.getBuildDate(), c.date) << c.name;
        // jsoncpp's styled form: members in key order, one per line, indented, final newline.
        EXPECT_EQ(c.information.toJSONString(), std::string("{\n\t\"buildConfiguration\" : \"") +
                                                    c.configuration + "\",\n\t\"buildDate\" : \"" +
                                                    c.date + "\",\n\t\"buildNumber\" : \"" +
                                                    c.number + "\"\n}\n")
            << c.name;

        Json::Value parsed;
        std::istringstream text(c.information.toJSONString());
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &parsed, nullptr));
        EXPECT_EQ(parsed["buildConfiguration"].asString(), c.information.getBuildConfiguration());
        EXPECT_EQ(parsed["buildNumber"].asString(), c.information.getBuildNumber());
        EXPECT_EQ(parsed["buildDate"].asString(), c.information.getBuildDate());
        EXPECT_EQ(parsed.size(), 3u);
    }
    EXPECT_EQ(&frameworkBuildInformation(), &frameworkBuildInformation()) << "one per process";
    EXPECT_EQ(BuildInformationInternal::createCVBuildInformationInternal().toJSONString(),
              visionEngineBuildInformation().toJSONString());
}

// Groups every digit and uses a comma as the decimal point: any number formatted with the
// process's locale would show it.
struct EveryDigitGrouped : std::numpunct<char> {
    char do_thousands_sep() const override { return '\''; }
    std::string do_grouping() const override { return "\1"; }
    char do_decimal_point() const override { return ','; }
};

TEST(VersionNumberTest, TextIsThreeDecimalsJoinedByPointsWhateverTheLocale) {
    const VersionNumberInternal& version = frameworkVersionNumber();
    EXPECT_EQ(version.getMajor(), 9);
    EXPECT_EQ(version.getMinor(), 10);
    EXPECT_EQ(version.getPatch(), 0);
    EXPECT_EQ(version.toString(), "9.10.0");

    const std::locale previousGlobal =
        std::locale::global(std::locale(std::locale::classic(), new EveryDigitGrouped));
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string text = version.toString();
    std::setlocale(LC_ALL, previousC.c_str());
    std::locale::global(previousGlobal);
    EXPECT_EQ(text, "9.10.0");
}

TEST(StartupConfigurationTest, DefaultsAndSettings) {
    StartupConfigurationInternal configuration;
    EXPECT_FALSE(configuration.getEnsureRunningCameraOnStartup());
    EXPECT_FALSE(configuration.getArBridgeEnabled());
    EXPECT_TRUE(configuration.getLoggingEnabled());
    EXPECT_EQ(configuration.getLoggingLevel(), sdk::LoggingLevel::Error);
    EXPECT_EQ(static_cast<int>(configuration.getLoggingLevel()), 3);

    sdk::StartupConfiguration& caller = configuration;
    caller.setEnsureRunningCameraOnStartup(true);
    caller.setArBridgeEnabled(true);
    caller.setLoggingEnabled(false);
    caller.setLoggingLevel(sdk::LoggingLevel::Debug);
    EXPECT_TRUE(configuration.getEnsureRunningCameraOnStartup());
    EXPECT_TRUE(configuration.getArBridgeEnabled());
    EXPECT_FALSE(configuration.getLoggingEnabled());
    EXPECT_EQ(configuration.getLoggingLevel(), sdk::LoggingLevel::Debug);
}

}  // namespace
}  // namespace norvaso::universal_sdk
