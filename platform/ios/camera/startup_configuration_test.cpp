#include "platform/ios/camera/startup_configuration.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include <json/reader.h>

#include "platform/ios/camera/camera_test_support.h"
#include "platform/ios/camera/sdk_build_information.h"
#include "platform/ios/camera/url_parsing.h"
#include "sdk/runtime/build_information_internal.h"
#include "testsupport/material.h"

namespace norvaso::camera_testing {
namespace {

using capture::CMTime;
using capture::CMTimeMake;
using capture::kCMTimePositiveInfinity;

std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Records every probe before answering it from the cameras.
class ProbeSpy : public NVStartupConfiguration {
  public:
    struct Probe {
        long position;
        std::string preset;
        CMTime frameRate;
    };
    bool captureDeviceAtPositionSupportsCaptureSessionPreset(long position,
                                                             const std::string& preset,
                                                             CMTime frameRate) const override {
        probes.push_back({position, preset, frameRate});
        return NVStartupConfiguration::captureDeviceAtPositionSupportsCaptureSessionPreset(
            position, preset, frameRate);
    }
    mutable std::vector<Probe> probes;
};

TEST(NVStartupConfiguration, DefaultsOfEveryProperty) {
    NVStartupConfiguration configuration;
    EXPECT_EQ(configuration.captureDeviceResolution(), 1u);
    EXPECT_EQ(configuration.captureDevicePosition(), 1);
    EXPECT_EQ(configuration.captureDeviceFocusMode(), 2);
    EXPECT_EQ(configuration.captureDeviceFocusDistance(), -1.0f);
    EXPECT_EQ(configuration.captureDeviceFocusRangeRestriction(), 0);
    EXPECT_EQ(configuration.targetFrameRate(), CMTimeMake(1, 30));
    EXPECT_FALSE(configuration.shouldExcludeBinnedVideoFormats());
    EXPECT_FALSE(configuration.shouldUseSystemDeviceSensorCalibrationDisplay());
    EXPECT_EQ(configuration.externalCMMotionManagerDataAccessMode(), nullptr);
    EXPECT_EQ(configuration.backCaptureDeviceResolution(), 0u);
    EXPECT_EQ(configuration.backCaptureDeviceTargetFrameRate(), CMTime());
    EXPECT_EQ(configuration.frontCaptureDeviceResolution(), 0u);
    EXPECT_EQ(configuration.frontCaptureDeviceTargetFrameRate(), CMTime());
}

TEST(NVStartupConfiguration, CopyAndTransfer) {
    NVStartupConfiguration source;
    source.setCaptureDeviceResolution(3);
    source.setCaptureDevicePosition(2);
    source.setCaptureDeviceFocusMode(0);
    source.setCaptureDeviceFocusDistance(0.4f);
    source.setCaptureDeviceFocusRangeRestriction(2);
    source.setTargetFrameRate(CMTimeMake(1, 60));
    source.setShouldExcludeBinnedVideoFormats(true);
    source.setShouldUseSystemDeviceSensorCalibrationDisplay(true);
    source.setBackCaptureDeviceResolution(3);
    source.setBackCaptureDeviceTargetFrameRate(CMTimeMake(1, 60));
    source.setFrontCaptureDeviceResolution(2);
    source.setFrontCaptureDeviceTargetFrameRate(CMTimeMake(1, 30));
    source.setExternalCMMotionManagerDataAccessMode(
        std::make_shared<NVExternalCMMotionManagerDataAccessMode>());

    const auto copy = source.copy();
    EXPECT_EQ(copy->captureDeviceResolution(), 3u);
    EXPECT_EQ(copy->captureDeviceFocusDistance(), 0.4f);
    EXPECT_EQ(copy->frontCaptureDeviceTargetFrameRate(), CMTimeMake(1, 30));
    EXPECT_TRUE(copy->shouldUseSystemDeviceSensorCalibrationDisplay());
    EXPECT_EQ(copy->externalCMMotionManagerDataAccessMode(), nullptr);

    NVStartupConfiguration target;
    const auto motion = std::make_shared<NVExternalCMMotionManagerDataAccessMode>();
    target.setExternalCMMotionManagerDataAccessMode(motion);
    target.setBackCaptureDeviceResolution(1);
    target.setFrontCaptureDeviceTargetFrameRate(CMTimeMake(1, 15));
    NVStartupConfiguration::transferStartupConfiguration(&source, target);
    EXPECT_EQ(target.captureDeviceResolution(), 3u);
    EXPECT_EQ(target.captureDevicePosition(), 2);
    EXPECT_EQ(target.captureDeviceFocusMode(), 0);
    EXPECT_EQ(target.captureDeviceFocusDistance(), 0.4f);
    EXPECT_EQ(target.captureDeviceFocusRangeRestriction(), 2);
    EXPECT_EQ(target.targetFrameRate(), CMTimeMake(1, 60));
    EXPECT_TRUE(target.shouldExcludeBinnedVideoFormats());
    EXPECT_TRUE(target.shouldUseSystemDeviceSensorCalibrationDisplay());
    // The target's per-position values and motion-data access mode stay.
    EXPECT_EQ(target.backCaptureDeviceResolution(), 1u);
    EXPECT_EQ(target.backCaptureDeviceTargetFrameRate(), CMTime());
    EXPECT_EQ(target.frontCaptureDeviceResolution(), 0u);
    EXPECT_EQ(target.frontCaptureDeviceTargetFrameRate(), CMTimeMake(1, 15));
    EXPECT_EQ(target.externalCMMotionManagerDataAccessMode(), motion);

    NVStartupConfiguration::transferStartupConfiguration(nullptr, target);
    EXPECT_EQ(target.captureDeviceResolution(), 0u);
    EXPECT_EQ(target.captureDevicePosition(), 0);
    EXPECT_EQ(target.captureDeviceFocusDistance(), 0.0f);
    EXPECT_EQ(target.targetFrameRate(), CMTime());
    EXPECT_FALSE(target.shouldExcludeBinnedVideoFormats());
    EXPECT_EQ(target.frontCaptureDeviceTargetFrameRate(), CMTimeMake(1, 15));
}

TEST(NVStartupConfiguration, PresetConversions) {
    const std::pair<NVCaptureDeviceResolution, const char*> toPreset[] = {
        {1, "AVCaptureSessionPreset640x480"},   {2, "AVCaptureSessionPreset1280x720"},
        {3, "AVCaptureSessionPreset1920x1080"}, {4, "AVCaptureSessionPreset640x480"},
        {0, "AVCaptureSessionPreset640x480"},   {77, "AVCaptureSessionPreset640x480"},
    };
    for (auto [resolution, preset] : toPreset) {
        EXPECT_EQ(NVStartupConfiguration::convertCaptureDeviceResolutionToCaptureDevicePreset(
                      resolution),
                  preset);
    }
    const std::pair<const char*, NVCaptureDeviceResolution> toResolution[] = {
        {"AVCaptureSessionPreset640x480", 1}, {"AVCaptureSessionPreset1280x720", 2},
        {"AVCaptureSessionPreset1920x1080", 3}, {"AVCaptureSessionPreset3840x2160", 1},
        {"AVCaptureSessionPresetHigh", 1},
    };
    for (auto [preset, resolution] : toResolution) {
        EXPECT_EQ(NVStartupConfiguration::convertCaptureDevicePresetToCaptureDeviceResolution(preset),
                  resolution);
    }
    NVStartupConfiguration configuration;
    configuration.setCaptureDeviceResolution(4);
    EXPECT_EQ(configuration.preferredCaptureDevicePreset("AVCaptureSessionPreset1280x720"),
              "AVCaptureSessionPreset1280x720");
    configuration.setCaptureDeviceResolution(3);
    EXPECT_EQ(configuration.preferredCaptureDevicePreset("AVCaptureSessionPreset1280x720"),
              "AVCaptureSessionPreset1920x1080");
    EXPECT_EQ(configuration.convertedCaptureDevicePreset(), "AVCaptureSessionPreset1920x1080");
    EXPECT_EQ(configuration.preferredTargetFrameRate(CMTimeMake(1, 60)), CMTimeMake(1, 30));
    configuration.setTargetFrameRate(kCMTimePositiveInfinity);
    EXPECT_EQ(configuration.preferredTargetFrameRate(CMTimeMake(1, 60)), CMTimeMake(1, 60));
}

using StartupResolutionTest = CameraTest;

TEST_F(StartupResolutionTest, ResolutionTable) {
    const std::string only30at1080 = catalogueJson({cameraJson(
        "back", "back", {{"420f", 1920, 1080, 30}, {"420f", 1280, 720, 60}, {"420f", 640, 480, 60}})});
    const std::string noCameras = catalogueJson({});
    struct Case {
        const char* what;
        std::string catalogue;  // empty: the default device's cameras
        NVCaptureDeviceResolution resolution;
        CMTime frameRate;
        long position;
        std::size_t probes;  // how many probes ran
        NVCaptureDeviceResolution resolved, back, front;
        CMTime resolvedRate, backRate, frontRate;
    };
    const CMTime r30 = CMTimeMake(1, 30), r60 = CMTimeMake(1, 60), zero;
    const Case cases[] = {
        {"concrete values resolve without probing", "", 2, r30, 1, 0, 2, 2, 2, r30, r30, r30},
        {"automatic everything on a 1080p60 camera", "", 4, kCMTimePositiveInfinity, 1,
         // back: A60; front: A60 B60 A30 B30; wanted (back): A60
         1 + 4 + 1, 3, 3, 2, r60, r60, r30},
        {"automatic resolution at 30 probes 30 only", "", 4, r30, 2,
         // back: A30(first); front: A30 A30? no: A, B, A, B at 30 -> B at the second probe
         1 + 2 + 2, 2, 3, 2, r30, r30, r30},
        {"1080p with an automatic rate on a 30-only 1080p camera", only30at1080, 3,
         kCMTimePositiveInfinity, 1,
         // every probe asks 1080p: A60 B60 fail, A30 succeeds; front: all six fail
         3 + 6 + 3, 3, 3, 0, r30, r30, zero},
        {"no camera at all", noCameras, 4, kCMTimePositiveInfinity, 1, 18, 1, 0, 0, r30, zero,
         zero},
        // Kept as it is: the timescale is compared, so 1001/30000 asks for 30000 fps.
        {"1001/30000 never qualifies", "", 4, CMTimeMake(1001, 30000), 1, 18, 1, 0, 0, r30, zero,
         zero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.catalogue.empty()) {
            installCatalogue(c.catalogue);
        } else {
            capture::installSystemCaptureDevices(capture::CaptureDeviceCatalogue::defaultCatalogue());
        }
        ProbeSpy configuration;
        configuration.setCaptureDeviceResolution(c.resolution);
        configuration.setTargetFrameRate(c.frameRate);
        configuration.setCaptureDevicePosition(c.position);
        configuration.resolveCaptureDeviceSettings();
        EXPECT_EQ(configuration.probes.size(), c.probes);
        EXPECT_EQ(configuration.captureDeviceResolution(), c.resolved);
        EXPECT_EQ(configuration.targetFrameRate(), c.resolvedRate);
        EXPECT_EQ(configuration.backCaptureDeviceResolution(), c.back);
        EXPECT_EQ(configuration.backCaptureDeviceTargetFrameRate(), c.backRate);
        EXPECT_EQ(configuration.frontCaptureDeviceResolution(), c.front);
        EXPECT_EQ(configuration.frontCaptureDeviceTargetFrameRate(), c.frontRate);
        if (CMTimeIsPositiveInfinity(c.frameRate) || c.probes == 0) continue;
        // A configured rate is the only one probed.
        for (const auto& probe : configuration.probes) {
            EXPECT_EQ(probe.frameRate, c.frameRate) << probe.preset;
        }
    }
}

TEST_F(StartupResolutionTest, ProbeLooksAtFullRangeFormatsOfThePresetsWidth) {
    installCatalogue(catalogueJson(
        {cameraJson("back", "back",
                    {{"420v", 1920, 1080, 60}, {"420f", 1920, 1440, 30}, {"420f", 1280, 720, 60, true}}),
         cameraJson("front", "front", {{"420f", 640, 480, 30}})}));
    NVStartupConfiguration configuration;
    const char* p1080 = "AVCaptureSessionPreset1920x1080";
    const char* p720 = "AVCaptureSessionPreset1280x720";
    EXPECT_FALSE(configuration.captureDeviceAtPositionSupportsCaptureSessionPreset(1, p1080,
                                                                                  CMTimeMake(1, 60)));
    // Only the width is compared: a 1920 x 1440 format answers for 1920 x 1080.
    EXPECT_TRUE(configuration.captureDeviceAtPositionSupportsCaptureSessionPreset(1, p1080,
                                                                                 CMTimeMake(1, 30)));
    EXPECT_TRUE(configuration.captureDeviceAtPositionSupportsCaptureSessionPreset(1, p720,
                                                                                 CMTimeMake(1, 60)));
    configuration.setShouldExcludeBinnedVideoFormats(true);
    EXPECT_FALSE(configuration.captureDeviceAtPositionSupportsCaptureSessionPreset(1, p720,
                                                                                  CMTimeMake(1, 60)));
    EXPECT_FALSE(configuration.captureDeviceAtPositionSupportsCaptureSessionPreset(2, p720,
                                                                                  CMTimeMake(1, 30)));
    // Resolving a resolved configuration repeats the plain copy only.
    configuration.setCaptureDeviceResolution(4);
    configuration.setTargetFrameRate(kCMTimePositiveInfinity);
    configuration.resolveCaptureDeviceSettings();
    EXPECT_EQ(configuration.captureDeviceResolution(), 3u);
    EXPECT_EQ(configuration.targetFrameRate(), CMTimeMake(1, 30));
    EXPECT_EQ(configuration.frontCaptureDeviceResolution(), 1u);
    configuration.resolveCaptureDeviceSettings();
    EXPECT_EQ(configuration.frontCaptureDeviceResolution(), 3u);
}

TEST(URLPatameters, QueryTableAgainstPythonsParser) {
    ASSERT_TRUE(testing::haveProgram("python3"));
    // Cases where a query's pieces all have a key and a value: Python's parser, keeping blank
    // values and letting a later key win, is the oracle.
    const char* queries[] = {
        "a=1&b=%20x", "a=1&a=2", "a=&b=2", "%41%62=%e2%82%ac", "x=1#frag", "k=v&k=&k=w",
        "q=%2526&r=%3D", "empty=&=value",
    };
    // One run of Python for all queries: a JSON object per line.
    std::string arguments;
    for (const char* query : queries) arguments += " " + testing::shellQuoted(query);
    const std::string oracle = run(
        "python3 -c 'import sys, json, urllib.parse as p; "
        "[print(json.dumps(dict(p.parse_qsl(q, keep_blank_values=True)))) for q in sys.argv[1:]]'" +
        arguments);
    std::istringstream lines(oracle);
    for (const char* query : queries) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << query;
        Json::Value expected;
        ASSERT_TRUE(Json::Reader().parse(line, expected)) << line;
        std::map<std::string, std::string> expectedMap;
        for (const std::string& key : expected.getMemberNames()) {
            expectedMap[key] = expected[key].asString();
        }
        const auto parsed =
            URLPatameters(std::string("https://example.com/world/index.html?") + query);
        ASSERT_TRUE(parsed) << query;
        EXPECT_EQ(*parsed, expectedMap) << query;
    }
    const auto spaced = URLPatameters(std::string("https://example.com/?a=1&b=%20x"));
    EXPECT_EQ(spaced->at("b"), " x");

    // Without a query there is nothing; an empty query is an empty dictionary.
    EXPECT_FALSE(URLPatameters(std::string("https://example.com/world")));
    EXPECT_FALSE(URLPatameters(norvaso::foundation::Url()));
    EXPECT_TRUE(URLPatameters(std::string("https://example.com/?"))->empty());
    // A piece's key and value are its first two parts, as the pieces are read here.
    EXPECT_EQ(URLPatameters(std::string("https://e.com/?a=b=c"))->at("a"), "b");
    // Malformed pieces are left out; the others stay.
    const auto malformed =
        URLPatameters(std::string("https://e.com/?lone&%zz=1&b=%&c=%FF&d=%e2%82&ok=1&&="));
    ASSERT_TRUE(malformed);
    EXPECT_EQ(*malformed, (std::map<std::string, std::string>{{"", ""}, {"ok", "1"}}));

    auto viaUrl = norvaso::foundation::Url::fromString("https://example.com/w?a=1&b=%20x");
    ASSERT_TRUE(viaUrl);
    EXPECT_EQ(URLPatameters(*viaUrl)->at("b"), " x");
}

TEST(NVSDKBuildInformation, JsonTextReadByJq) {
    ASSERT_TRUE(testing::haveProgram("jq"));
    const auto& internal = universal_sdk::frameworkBuildInformation();
    NVSDKBuildInformation information(internal);
    EXPECT_EQ(information.buildInformationPtr(), &internal);
    EXPECT_EQ(information.buildNumber(), internal.getBuildNumber());
    const std::string text = information.toJSONString();
    EXPECT_EQ(run("printf '%s' " + testing::shellQuoted(text) +
                  " | jq -r '.buildConfiguration, .buildNumber, .buildDate, (keys | length)'"),
              information.buildConfiguration() + "\n" + information.buildNumber() + "\n" +
                  information.buildDate() + "\n3");
}

}  // namespace
}  // namespace norvaso::camera_testing
