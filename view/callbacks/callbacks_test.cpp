#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <type_traits>

#include "platform/ios/base/console.h"
#include "platform/shims/webview/fake_web_view.h"
#include "platform/ios/base/type_converter.h"
#include "view/callbacks/callbacks_test_support.h"
#include "view/callbacks/ios_callback_interface.h"
#include "view/callbacks/launch_arguments.h"
#include "view/callbacks/video_input.h"
#include "scene/core/callback_interface.h"
#include <json/reader.h>

namespace {

using norvaso::callbacks_testing::FakeCamera;
using norvaso::callbacks_testing::FakeCameraModule;
using norvaso::callbacks_testing::FakeHost;
using norvaso::callbacks_testing::pumpMainUntil;
using norvaso::ios_sdk::iOSCallbackInterface;
using norvaso::ios_sdk::NVLaunchArgumentParser;
namespace dispatch = norvaso::dispatch;
namespace sdk = norvaso::sdk;

class CallbacksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dispatch::MainQueue::becomeMainThread();
        norvaso::ios::setConsoleSink([this](const std::string& entry) {
            std::lock_guard<std::mutex> lock(mutex);
            console.push_back(entry);
        });
        host = std::make_shared<FakeHost>();
        callbacks = std::make_unique<iOSCallbackInterface>(host);
    }
    void TearDown() override {
        callbacks.reset();
        dispatch::drainMainQueue();
        norvaso::ios::setConsoleSink(nullptr);
    }
    std::string consoleText() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string text;
        for (const auto& entry : console) text += entry + "\n";
        return text;
    }
    template <typename Work>
    static void offMain(Work work) {
        std::thread thread(work);
        thread.join();
    }

    std::mutex mutex;
    std::vector<std::string> console;
    std::shared_ptr<FakeHost> host;
    std::unique_ptr<iOSCallbackInterface> callbacks;
};

TEST_F(CallbacksTest, ScriptsAreWrappedAsZeroDelayTimersAndTheApiIsNot) {
    callbacks->platform_callJavaScript("a()");
    callbacks->platform_callJavaScript("");
    callbacks->platform_injectJavaScriptAPI("var AR = {};");
    EXPECT_EQ(host->scripts(), (std::vector<std::string>{"setTimeout(function(){a()},0)", "setTimeout(function(){},0)",
                                                         "var AR = {};"}));
}

TEST_F(CallbacksTest, OnTheMainThreadAScriptRunsBeforeReturningElsewhereLaterOnTheMainThread) {
    callbacks->platform_callJavaScript("main()");
    EXPECT_EQ(host->scripts().size(), 1u);  // before returning

    std::atomic<int> offMainThread{0};
    host->onScript = [&](const std::string&) {
        if (!dispatch::MainQueue::isMainThread()) ++offMainThread;
    };
    std::atomic<bool> returned{false};
    std::thread engine([&] {
        callbacks->platform_callJavaScript("engine()");
        returned = true;
    });
    engine.join();  // returns although the main thread has not run yet
    EXPECT_TRUE(returned);
    EXPECT_EQ(host->scripts().size(), 1u);
    ASSERT_TRUE(pumpMainUntil([&] { return host->scripts().size() == 2; }));
    EXPECT_EQ(host->scripts()[1], "setTimeout(function(){engine()},0)");
    EXPECT_EQ(offMainThread, 0);
}

// The fault mended: with operations run side by side, scripts of one thread could overtake each
// other (a target lost before it was recognised). One operation at a time keeps each thread's order.
TEST_F(CallbacksTest, ScriptsOfEachThreadReachThePageInTheOrderSent) {
    constexpr int kPerThread = 150;
    std::vector<std::thread> engines;
    for (int t = 0; t < 3; ++t) {
        engines.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; ++i) {
                callbacks->platform_callJavaScript("e(" + std::to_string(t) + "," + std::to_string(i) + ")");
            }
        });
    }
    ASSERT_TRUE(pumpMainUntil([&] { return host->scripts().size() == 3 * kPerThread; }));
    for (auto& engine : engines) engine.join();
    int last[3] = {-1, -1, -1};
    for (const std::string& script : host->scripts()) {
        int t = 0, i = 0;
        ASSERT_EQ(std::sscanf(script.c_str(), "setTimeout(function(){e(%d,%d)},0)", &t, &i), 2) << script;
        EXPECT_EQ(i, last[t] + 1) << "thread " << t;
        last[t] = i;
    }
}

TEST_F(CallbacksTest, AScriptForAReleasedWebViewIsDroppedAndGoingAwayNeverWaitsForTheMainThread) {
    offMain([&] { callbacks->platform_callJavaScript("late()"); });
    host->webViewPresent = false;
    pumpMainUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(host->scripts().empty());

    // Scripts queued and one waiting for the main thread while the main thread destroys the
    // callbacks: they are dropped, and nothing deadlocks.
    host->webViewPresent = true;
    std::thread engine([&] {
        for (int i = 0; i < 20; ++i) callbacks->platform_callJavaScript("x()");
    });
    engine.join();
    callbacks.reset();
    dispatch::drainMainQueue();
    EXPECT_TRUE(host->scripts().empty());
}

TEST_F(CallbacksTest, ClicksAreFractionsOfTheViewAndIgnoredBeforeTheFirstLayout) {
    callbacks->platform_onClick(160, 240);
    ASSERT_EQ(host->touches().size(), 1u);
    EXPECT_FLOAT_EQ(host->touches()[0].x, 0.5f);
    EXPECT_FLOAT_EQ(host->touches()[0].y, 0.5f);
    EXPECT_TRUE(host->touches()[0].touched);

    // The fault mended: before the first layout the size is zero and the fractions inf or NaN.
    for (auto size : {std::pair<double, double>{0, 0}, {320, 0}, {0, 480}, {std::nan(""), 480}}) {
        host->viewSize = size;
        callbacks->platform_onClick(160, 240);
        callbacks->platform_onClick(0, 0);
    }
    host->viewSize = {320, 480};
    callbacks->platform_onClick(std::numeric_limits<float>::infinity(), 1);
    EXPECT_EQ(host->touches().size(), 1u);
    EXPECT_NE(consoleText().find("refused a click"), std::string::npos);
}

TEST_F(CallbacksTest, JsonObjectsReachTheDelegateOnTheMainThreadAfterTheCallReturned) {
    offMain([&] {
        callbacks->platform_forwardJSONObject(R"({"answer": 42})");
        callbacks->platform_forwardJSONObject("{not json");
        // Nested past the reader's limit, which throws there.
        callbacks->platform_forwardJSONObject(std::string(2000, '[') + std::string(2000, ']'));
    });
    EXPECT_TRUE(host->jsonObjects().empty());  // after the call returned
    ASSERT_TRUE(pumpMainUntil([&] { return host->jsonObjects().size() == 3; }));
    const auto objects = host->jsonObjects();
    ASSERT_TRUE(objects[0].has_value());
    EXPECT_EQ(objects[0]->size(), 1u);
    EXPECT_EQ((*objects[0])["answer"].asInt(), 42);
    EXPECT_FALSE(objects[1].has_value());  // still delivered, with no object
    EXPECT_FALSE(objects[2].has_value());
    EXPECT_EQ(host->jsonOffMain, 0);

    host->jsonDelegate = false;
    callbacks->platform_forwardJSONObject("{}");
    dispatch::drainMainQueue();
    EXPECT_EQ(host->jsonObjects().size(), 3u);
}

TEST_F(CallbacksTest, LabelSizesAreTruncatedHeightFourthWidthFifth) {
    host->labelSize = norvaso::ios::NVLabelRenderer::Size{100.7, 20.2};
    int height = -1, width = -1;
    callbacks->label_drawText("label", {}, nullptr, height, width);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(width, 100);

    // With the real renderer: a text is drawn into the engine's buffer and measured.
    host->labelSize.reset();
    host->labelRenderer = std::make_shared<norvaso::ios::NVLabelRenderer>();
    std::vector<std::uint8_t> buffer(256 * 256 * 4, 0);
    norvaso::sdk_core::StyleOptionsFont style{};
    callbacks->label_drawText("Norvaso", style, buffer.data(), height, width);
    EXPECT_GT(width, 200);
    EXPECT_LE(width, 256);
    EXPECT_GT(height, 0);
}

TEST_F(CallbacksTest, TheHtmlTransformationArrivesInStorageOrderOnlyWidened) {
    host->viewSize = {320, 480};
    host->html = std::make_shared<norvaso::ios::NVHTMLRendererManager>(
        std::weak_ptr<norvaso::ios::NVHTMLDrawableEngine>(), [] { return std::optional<std::string>(); },
        [](int, int) { return std::make_unique<norvaso::webview::FakeWebView>(); });
    host->html->setViewSize(320, 480);
    callbacks->htmlRenderer_CreateWithHtml(7, "<p>x</p>", 64, 32, "#FF000080");
    PVRTMat4 matrix;
    for (int i = 0; i < 16; ++i) matrix.f[i] = 0.1f * static_cast<float>(i + 1) + (i % 5 == 0 ? 1.0f : 0.0f);
    std::thread engine([&] { callbacks->htmlRenderer_UpdateTransformation(7, matrix, 3, 0.5f); });
    engine.join();
    auto drawable = host->html->htmlDrawableForDrawableId(7);
    ASSERT_TRUE(drawable);
    norvaso::ios::NVTransform3D widened{};
    for (int i = 0; i < 16; ++i) widened[i] = static_cast<double>(matrix.f[i]);
    const auto expected = norvaso::ios::htmlDrawableLayerTransform(64, 32, 320, 480, widened);
    ASSERT_TRUE(pumpMainUntil([&] { return drawable->renderer().rendererTransform() == expected; }));
    EXPECT_DOUBLE_EQ(drawable->renderer().alpha(), 0.5);
}

TEST_F(CallbacksTest, FixedAnswersAndServicesThatAreGone) {
    EXPECT_EQ(callbacks->benchmark_UsedMainMemory(), -1);
    EXPECT_EQ(callbacks->platform_getPlatformName(), "iOS");
    static_assert(std::is_void_v<decltype(callbacks->videoDrawable_createVideoTexture(1, ""))>);
    // No services: every operation goes nowhere, getters answer their defaults.
    EXPECT_EQ(callbacks->audio_Play("a.wav"), 0);
    callbacks->videoDrawable_createVideoTexture(1, "missing.mp4");
    callbacks->htmlRenderer_Destroy(1);
    callbacks->context_OpenInBrowser("https://example.invalid", false);
    int height = 7, width = 7;
    callbacks->label_drawText("x", {}, nullptr, height, width);
    EXPECT_EQ(height, 7);
    callbacks->platform_log(3, "hello");
    EXPECT_NE(consoleText().find("Norvaso SDK: (3): hello"), std::string::npos);
}

// Camera controls.

class CameraControlsTest : public CallbacksTest {
  protected:
    void SetUp() override {
        CallbacksTest::SetUp();
        module.cameras.push_back(std::make_unique<FakeCamera>("back-wide", sdk::CameraPosition::Back));
        module.cameras.push_back(std::make_unique<FakeCamera>("front", sdk::CameraPosition::Front));
        module.cameras.push_back(std::make_unique<FakeCamera>("back-tele", sdk::CameraPosition::Back));
        module.active = module.cameras[0].get();
        host->camera = &module;
    }
    FakeCamera& active() { return *module.cameras[0]; }
    FakeCameraModule module;
};

TEST_F(CameraControlsTest, AStoppedCameraOrNoneAnswersTheDefaults) {
    for (bool noActiveCamera : {false, true}) {
        active().capturing = false;
        if (noActiveCamera) module.active = nullptr;
        EXPECT_FALSE(callbacks->platform_isFlashlightAvailable());
        EXPECT_EQ(callbacks->platform_GetCameraFocusMode(), sdk::CameraFocusMode::Continuous);
        EXPECT_EQ(callbacks->platform_GetCameraZoomLevel(), 0);
        EXPECT_EQ(callbacks->platform_GetCameraMaxZoomLevel(), 0);
        EXPECT_EQ(callbacks->platform_GetCameraManualFocusDistance(), 0);
        EXPECT_FALSE(callbacks->platform_isCameraManualFocusAvailable());
        EXPECT_TRUE(callbacks->platform_GetAvailableCameraFocusModes().empty());
        callbacks->platform_setFlashlightEnabled(true);
        callbacks->platform_SetCameraZoomLevel(2);
        EXPECT_TRUE(active().fakeControls.recorded().empty());
    }
    EXPECT_EQ(callbacks->platform_GetCameraPosition(), sdk::CameraPosition::Unspecified);
}

TEST_F(CameraControlsTest, FlashlightOffSetsTheTorchOffNotAuto) {
    callbacks->platform_setFlashlightEnabled(false);
    callbacks->platform_setFlashlightEnabled(true);
    EXPECT_EQ(active().fakeControls.recorded(),
              (std::vector<std::string>{"torchSupported 0", "torch 0", "torchSupported 1", "torch 1"}));
    EXPECT_TRUE(callbacks->platform_isFlashlightAvailable());
}

TEST_F(CameraControlsTest, FocusModesMapBothWaysAndAreListedContinuousOnceOff) {
    EXPECT_EQ(callbacks->platform_GetAvailableCameraFocusModes(),
              (std::vector<sdk::CameraFocusMode>{sdk::CameraFocusMode::Continuous, sdk::CameraFocusMode::Once,
                                                 sdk::CameraFocusMode::Off}));
    callbacks->platform_SetCameraFocusMode(sdk::CameraFocusMode::Off);
    EXPECT_EQ(active().fakeControls.focusMode.load(), norvaso::ios::FocusMode::Locked);
    EXPECT_EQ(callbacks->platform_GetCameraFocusMode(), sdk::CameraFocusMode::Off);
    callbacks->platform_SetCameraFocusMode(sdk::CameraFocusMode::Once);
    EXPECT_EQ(active().fakeControls.focusMode.load(), norvaso::ios::FocusMode::AutoFocus);
    // Unknown values: auto focus one way, continuous the other.
    EXPECT_EQ(iOSCallbackInterface::convertFocusMode(static_cast<sdk::CameraFocusMode>(9)),
              norvaso::ios::FocusMode::AutoFocus);
    EXPECT_EQ(iOSCallbackInterface::convertFocusMode(static_cast<norvaso::ios::FocusMode>(9)),
              sdk::CameraFocusMode::Continuous);
    active().fakeControls.focusModes = {1};
    EXPECT_EQ(callbacks->platform_GetAvailableCameraFocusModes(),
              (std::vector<sdk::CameraFocusMode>{sdk::CameraFocusMode::Once}));
    callbacks->platform_SetCameraFocusMode(sdk::CameraFocusMode::Off);  // unsupported: unchanged
    EXPECT_EQ(active().fakeControls.focusMode.load(), norvaso::ios::FocusMode::AutoFocus);
}

TEST_F(CameraControlsTest, PositionsAreListedOnceInOrderAndASwitchKeepsTheStartupValues) {
    EXPECT_EQ(callbacks->platform_GetAvailableCameraPositions(),
              (std::vector<sdk::CameraPosition>{sdk::CameraPosition::Back, sdk::CameraPosition::Front}));
    host->startup = std::make_shared<NVStartupConfiguration>();
    host->startup->setCaptureDeviceResolution(NVCaptureDeviceResolution_HD_1280x720);
    host->startup->setTargetFrameRate(norvaso::capture::CMTimeMake(1, 60));
    callbacks->platform_SetCameraPosition(sdk::CameraPosition::Front);
    EXPECT_EQ(callbacks->platform_GetCameraPosition(), sdk::CameraPosition::Front);
    ASSERT_EQ(module.matchRequests.size(), 1u);
    EXPECT_EQ(module.matchRequests[0],
              (std::vector<int>{2, norvaso::apple::TypeConverter::resolutionFromDeviceResolution(2),
                                norvaso::apple::TypeConverter::cameraFrameRateFromCMTime(norvaso::apple::CMTime{1, 60}),
                                1}));
    // A position no camera has leaves the active one.
    callbacks->platform_SetCameraPosition(sdk::CameraPosition::Unspecified);
    EXPECT_EQ(callbacks->platform_GetCameraPosition(), sdk::CameraPosition::Front);
}

// The fault mended: a value that is not finite is refused before it reaches the camera, as a
// value out of range is.
TEST_F(CameraControlsTest, ZoomAndLensValuesOutOfRangeOrNotFiniteLeaveTheCameraUnchanged) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float zoom : {9.0f, 0.5f, std::nanf(""), inf, -inf}) callbacks->platform_SetCameraZoomLevel(zoom);
    for (float lens : {std::nanf(""), inf}) callbacks->platform_SetCameraManualFocusDistance(lens);
    EXPECT_TRUE(active().fakeControls.recorded().empty());
    EXPECT_EQ(callbacks->platform_GetCameraZoomLevel(), 1);
    EXPECT_NE(consoleText().find("zoom level that is not finite"), std::string::npos);

    callbacks->platform_SetCameraZoomLevel(2.5f);
    callbacks->platform_SetCameraManualFocusDistance(0.25f);
    callbacks->platform_SetFocusPointOfInterest({10, 20});
    callbacks->platform_SetExposurePointOfInterest({30, 40});
    EXPECT_EQ(active().fakeControls.recorded(), (std::vector<std::string>{"zoom 2.500000", "lens 0.250000",
                                                                         "focusPoint 10,20", "exposurePoint 30,40"}));
    EXPECT_EQ(callbacks->platform_GetCameraMaxZoomLevel(), 4);
    active().fakeControls.pointsOfInterest = false;
    callbacks->platform_SetFocusPointOfInterest({1, 1});
    EXPECT_EQ(active().fakeControls.recorded().size(), 4u);
}

// Launch settings.

TEST(LaunchArgumentsTest, BoolValueReadsLikeThePlatform) {
    const std::pair<const char*, bool> cases[] = {
        {"YES", true}, {"yes", true}, {"1", true},  {"true", true}, {"007", true}, {"+1", true}, {" y", true},
        {"T", true},   {"-9", true},  {"NO", false}, {"0", false},  {"", false},   {"  ", false}, {"+", false},
        {"000", false}, {"x1", false}, {"0x1", false}, {"\t\n00Yes", true}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(NVLaunchArgumentParser::boolValue(text), expected) << text;
}

TEST(LaunchArgumentsTest, EnvironmentVariablesAsBooleans) {
    const std::string name = "NORVASO_CALLBACKS_TEST_SWITCH";
    unsetenv(name.c_str());
    EXPECT_FALSE(NVLaunchArgumentParser::environmentVariableAsBOOL(name));
    EXPECT_FALSE(NVLaunchArgumentParser::environmentVariableAsBOOL(std::nullopt));
    EXPECT_FALSE(NVLaunchArgumentParser::environmentVariableValueForKey(std::nullopt));
    setenv(name.c_str(), "YES", 1);
    EXPECT_TRUE(NVLaunchArgumentParser::environmentVariableAsBOOL(name));
    EXPECT_EQ(NVLaunchArgumentParser::environmentVariableValueForKey(name), "YES");
    setenv(name.c_str(), "NO", 1);
    EXPECT_FALSE(NVLaunchArgumentParser::environmentVariableAsBOOL(name));
    setenv(name.c_str(), "0", 1);
    EXPECT_FALSE(NVLaunchArgumentParser::environmentVariableAsBOOL(name));
    unsetenv(name.c_str());
}

class RecordingTarget : public NVLaunchArgumentParser::Target {
  public:
    void setCloudRecognitionBaseURL(const std::string& url) override { baseURL = url; }
    void setSimulatorVideoInputPluginAssetURL(const std::optional<std::string>& url) override {
        videoSet = true;
        video = url;
    }
    std::optional<std::string> baseURL;
    bool videoSet = false;
    std::optional<std::string> video;
};

std::optional<norvaso::foundation::Bundle> bundleWithInfo(const std::filesystem::path& folder, const std::string& info) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Info.json") << info;
    auto bundle = norvaso::foundation::Bundle::bundleWithPath(folder.string());
    if (!bundle.isSuccess()) return std::nullopt;
    return bundle.value;
}

TEST(LaunchArgumentsTest, InfoKeysResolveInTheBundleAndBadOnesLeaveTheDefaults) {
    const auto folder = std::filesystem::temp_directory_path() / ("norvaso-launch-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "clip.mp4") << "x";
    struct Case {
        std::string info;
        std::optional<std::string> baseURL;
        bool videoSet;
        std::optional<std::string> video;
    };
    const std::string clip = (folder / "clip.mp4").string();
    const Case cases[] = {
        {R"({"NVSDKCloudRecognitionBaseURL": "https://cr.example.test/",
             "NVSDK_SimulatorSupport": {"NVSDKSimulatorSupport_VideoInputURL": "clip.mp4"}})",
         "https://cr.example.test/", true, clip},
        // A resource the bundle does not hold stores no URL.
        {R"({"NVSDK_SimulatorSupport": {"NVSDKSimulatorSupport_VideoInputURL": "missing.mp4"}})", std::nullopt, true,
         std::nullopt},
        {R"({"NVSDK_SimulatorSupport": {"NVSDKSimulatorSupport_VideoInputURL": "../clip.mp4"}})", std::nullopt, true,
         std::nullopt},
        {R"({})", std::nullopt, false, std::nullopt},
        {R"({"NVSDKCloudRecognitionBaseURL": 7, "NVSDK_SimulatorSupport": "clip.mp4"})", std::nullopt, false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        RecordingTarget target;
        NVLaunchArgumentParser::processInfoDictionary(bundleWithInfo(folder, c.info), target);
        EXPECT_EQ(target.baseURL, c.baseURL) << c.info;
        EXPECT_EQ(target.videoSet, c.videoSet) << c.info;
        EXPECT_EQ(target.video, c.video) << c.info;
    }
    EXPECT_EQ(norvaso::ios_sdk::NVSimulatorSettings::cameraReplacementVideoURL(
                  bundleWithInfo(folder, R"({"NVSimulatorSettings": {"NVCameraReplacementVideoPath": "clip.mp4"}})")),
              clip);
    for (const char* info : {R"({"NVSimulatorSettings": {"NVCameraReplacementVideoPath": "gone.mp4"}})",
                             R"({"NVSimulatorSettings": ["clip.mp4"]})", R"({})"}) {
        EXPECT_FALSE(norvaso::ios_sdk::NVSimulatorSettings::cameraReplacementVideoURL(bundleWithInfo(folder, info)));
    }
    std::filesystem::remove_all(folder);
}

// The simulator's video input.

class ManualClock {
  public:
    double now() const { return seconds.load(); }
    std::atomic<double> seconds{100};
};

TEST(VideoInputTest, UpdatePullsEachFrameOnceAtItsTime) {
    const auto folder = std::filesystem::temp_directory_path() / ("norvaso-video-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto clip = folder / "clip.mp4";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=10 "
                                "-frames:v 5 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -bf 0 '" +
                                clip.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    auto clock = std::make_shared<ManualClock>();
    auto input = norvaso::ios_sdk::NVVideoInput::create(clip.string(), [clock] { return clock->now(); });
    std::vector<std::pair<std::size_t, std::size_t>> frames;  // width, data size
    input->frameHandler = [&](norvaso::pixelbuffer::PixelBuffer& buffer,
                              const norvaso::ios_sdk::NVVideoInput::FrameFacts& facts) {
        EXPECT_GT(buffer.lockCount(), 0);  // locked during the call
        EXPECT_EQ(buffer.pixelFormatType(), norvaso::pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
        frames.emplace_back(buffer.width(), facts.dataSize);
    };
    auto& reader = *input->videoReader();
    reader.update();  // before it is ready: nothing
    reader.initialize();
    reader.waitUntilLoaded();
    ASSERT_EQ(reader.status(), norvaso::ios_sdk::NVVideoReader::Status::ReadyToPlay);
    reader.update();
    reader.update();  // twice within the first frame: delivered once
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, 64u);
    EXPECT_GE(frames[0].second, 64u * 48u * 3 / 2);
    clock->seconds = clock->now() + 0.25;  // frames at 0.1 and 0.2 are due: the latest is shown
    reader.update();
    reader.update();
    EXPECT_EQ(frames.size(), 2u);
    clock->seconds = clock->now() + 10;  // past the end: the last frame stays, not delivered again
    reader.update();
    reader.update();
    EXPECT_EQ(frames.size(), 3u);
    // Played again: from its first frame, once, then on at the frames' times.
    reader.play(0);
    reader.update();
    reader.update();
    EXPECT_EQ(frames.size(), 4u);
    clock->seconds = clock->now() + 0.15;
    reader.update();
    EXPECT_EQ(frames.size(), 5u);
    std::filesystem::remove_all(folder);
}

TEST(VideoInputTest, AVideoThatDoesNotLoadFailsAndDeliversNothing) {
    std::vector<std::string> console;
    norvaso::ios::setConsoleSink([&](const std::string& entry) { console.push_back(entry); });
    auto input = norvaso::ios_sdk::NVVideoInput::create("/nonexistent/clip.mp4");
    input->videoReader()->initialize();
    input->videoReader()->waitUntilLoaded();
    input->videoReader()->play(0);
    input->videoReader()->update();
    norvaso::ios::setConsoleSink(nullptr);
    EXPECT_EQ(input->videoReader()->status(), norvaso::ios_sdk::NVVideoReader::Status::Failed);
    EXPECT_EQ(input->videoReader()->deliveredFrames(), 0u);
    EXPECT_NE(std::find(console.begin(), console.end(), "Player status is: 'Failed'"), console.end());
}

}  // namespace

namespace {

// Hostile texts from pages, servers and files, as the engine's callback hub builds them into
// scripts and the callbacks wrap them: Node checks that every script the page would evaluate
// parses, and a stub AR records the arguments that arrive.
TEST_F(CallbacksTest, HostileTextsArriveWhole) {
    const std::vector<std::string> texts = {"plain",
                                            "quotes \" and ' and `",
                                            "</script><script>alert(1)</script>",
                                            "separators \xE2\x80\xA8 and \xE2\x80\xA9",
                                            "back\\slash, line\nfeed, tab\t, nul-free",
                                            "invalid \xFF\xFE utf-8 \xC0"};
    norvaso::sdk_core::CallbackInterface hub(nullptr, *callbacks);
    for (std::size_t i = 0; i < texts.size(); ++i) hub.CallModel_OnError(static_cast<long>(i), texts[i]);
    const auto scripts = host->scripts();
    ASSERT_EQ(scripts.size(), texts.size());

    const auto folder = std::filesystem::temp_directory_path() / ("norvaso-hostile-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder / "scripts.bin", std::ios::binary);
        for (const auto& script : scripts) out << script << '\0';
        std::ofstream(folder / "check.js") << R"(
const fs = require('fs'), vm = require('vm');
const scripts = fs.readFileSync(process.argv[2], 'utf8').split('\0').slice(0, -1);
const seen = [];
const object = (id) => new Proxy({}, {get: (_, name) => (...args) => seen.push([id, name, ...args])});
const context = vm.createContext({AR: {om: {getObjectForID: object}}, setTimeout: (f) => f()});
for (const text of scripts) new vm.Script(text).runInContext(context);
fs.writeFileSync(process.argv[3], JSON.stringify(seen));
)";
    }
    const std::string command = "node " + (folder / "check.js").string() + " " + (folder / "scripts.bin").string() +
                                " " + (folder / "seen.json").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(folder / "seen.json");
    Json::Value seen;
    Json::CharReaderBuilder builder;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(builder, in, &seen, &errors)) << errors;
    ASSERT_EQ(seen.size(), texts.size());
    for (Json::ArrayIndex i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i][0].asInt(), static_cast<int>(i));
        EXPECT_EQ(seen[i][1].asString(), "onError");
        // Valid UTF-8 arrives unchanged; the invalid text still arrives as one text.
        if (i + 1 < texts.size()) EXPECT_EQ(seen[i][2].asString(), texts[i]) << i;
        EXPECT_TRUE(seen[i][2].isString());
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
