#include "platform/shims/capture/capture_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/shims/capture/testing/recorded_clips.h"
#include "platform/shims/foundation/notification_center.h"
#include "testsupport/temp_dir.h"

namespace norvaso::capture {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<CaptureDeviceStandIn> cameraOf(int width, int height) {
    CaptureDeviceDescription description;
    description.uniqueID = "test-camera";
    description.localizedName = "Test Camera";
    auto format = std::make_shared<CaptureDeviceFormat>();
    format->dimensions = {width, height};
    format->videoSupportedFrameRateRanges = {{1, 30, CMTimeMake(1, 30), CMTimeMake(1, 1)}};
    description.formats = {format};
    return std::make_shared<CaptureDeviceStandIn>(description);
}

// Copies every delivered frame's planes without their padding.
struct Recorder : CaptureVideoDataOutputSampleBufferDelegate {
    void captureOutputDidOutputSampleBuffer(CaptureVideoDataOutput&, const CMSampleBuffer& sample,
                                            CaptureConnection&) override {
        const auto& buffer = *sample.imageBuffer;
        std::vector<std::uint8_t> bytes;
        for (std::size_t plane = 0; plane < 2; ++plane) {
            const std::size_t row = buffer.widthOfPlane(plane) * buffer.bytesPerPixelOfPlane(plane);
            EXPECT_GT(buffer.bytesPerRowOfPlane(plane), row);
            for (std::size_t y = 0; y < buffer.heightOfPlane(plane); ++y) {
                const std::uint8_t* at = buffer.baseAddressOfPlane(plane) + y * buffer.bytesPerRowOfPlane(plane);
                bytes.insert(bytes.end(), at, at + row);
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(std::move(bytes));
        times.push_back(sample.presentationTimeStamp);
        arrivals.push_back(std::chrono::steady_clock::now());
        width = buffer.width();
        height = buffer.height();
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
    }
    void captureOutputDidDropSampleBuffer(CaptureVideoDataOutput&, const CMSampleBuffer&, CaptureConnection&) override {}
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }

    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<CMTime> times;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    std::size_t width = 0, height = 0;
    std::chrono::milliseconds delay{0};
};

// Runtime errors that sessions post.
struct ErrorWatch {
    ErrorWatch() {
        token = foundation::NotificationCenter::defaultCenter().addObserver(
            AVCaptureSessionRuntimeErrorNotification, nullptr, nullptr, [this](const foundation::Notification& n) {
                std::lock_guard<std::mutex> lock(mutex);
                messages.push_back(n.userInfo[AVCaptureSessionErrorKey]["message"].asString());
            });
    }
    ~ErrorWatch() { foundation::NotificationCenter::defaultCenter().removeObserver(token); }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    std::shared_ptr<foundation::NotificationToken> token;
    std::mutex mutex;
    std::vector<std::string> messages;
};

class SessionTest : public ::testing::Test {
  protected:
    void TearDown() override { resetRecordedVideo(); }

    // A session with a camera of the size and a recording output.
    std::shared_ptr<CaptureSession> sessionFor(int width, int height, const std::filesystem::path& clip,
                                               DeliveryClock clock, bool loop = false,
                                               std::uint32_t format = pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange) {
        installRecordedVideo({clip.string(), clock, loop});
        auto session = CaptureSession::create();
        session->beginConfiguration();
        auto input = CaptureDeviceInput::deviceInputWithDevice(cameraOf(width, height), nullptr);
        EXPECT_TRUE(session->canAddInput(input));
        session->addInput(input);
        output_ = std::make_shared<CaptureVideoDataOutput>();
        output_->setPixelFormatType(format);
        output_->setSampleBufferDelegate(recorder_, queue_);
        session->addOutput(output_);
        session->commitConfiguration();
        session->commitConfiguration();  // tolerated
        EXPECT_FALSE(session->isConfiguring());
        return session;
    }

    testing::TempDir folder_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    std::shared_ptr<dispatch::Queue> queue_ = dispatch::Queue::createSerial("com.norvaso.test.capture");
    std::shared_ptr<CaptureVideoDataOutput> output_;
};

TEST_F(SessionTest, LockStepPlanesEqualFfmpegsOwnNv12AtEverySize) {
    struct Case {
        const char* source;
        int width, height;
    };
    for (const Case& c : {Case{"testsrc2", 640, 480}, Case{"smptehdbars", 641, 361}, Case{"testsrc2", 1280, 720}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        recorder_ = std::make_shared<Recorder>();
        // H.264 needs even sizes: the odd one is raw 4:2:0.
        const auto clip = capture_testing::makeSourceClip(folder_.path(), c.source, c.width, c.height, 4, 30,
                                                          c.width % 2 ? "y4m" : "mkv");
        const auto oracle = capture_testing::ffmpegNv12Frames(clip, c.width, c.height);
        ASSERT_EQ(oracle.size(), 4u);
        auto session = sessionFor(c.width, c.height, clip, DeliveryClock::LockStep);
        session->startRunning();
        ASSERT_TRUE(session->isRunning());
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(session->deliverNextFrame()) << i;
        EXPECT_FALSE(session->deliverNextFrame());  // the end of the file stops delivery
        ASSERT_EQ(recorder_->frames.size(), 4u);
        EXPECT_EQ(recorder_->width, static_cast<std::size_t>(c.width));
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(recorder_->frames[i] == oracle[i]) << "frame " << i;
        EXPECT_LT(CMTimeGetSeconds(recorder_->times[0]), CMTimeGetSeconds(recorder_->times[3]));
        session->stopRunning();
    }
}

TEST_F(SessionTest, AFileOfAnotherSizeIsScaledToTheActiveFormat) {
    const auto clip = capture_testing::makeSourceClip(folder_.path(), "testsrc2", 320, 240, 2, 30);
    const auto oracle = capture_testing::ffmpegNv12Frames(clip, 640, 480);
    auto session = sessionFor(640, 480, clip, DeliveryClock::LockStep, false,
                              pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    session->startRunning();
    ASSERT_TRUE(session->deliverNextFrame());
    ASSERT_EQ(recorder_->frames.size(), 1u);
    ASSERT_EQ(recorder_->frames[0].size(), oracle[0].size());
    double difference = 0;
    for (std::size_t i = 0; i < oracle[0].size(); ++i) difference += std::abs(recorder_->frames[0][i] - oracle[0][i]);
    EXPECT_LT(difference / static_cast<double>(oracle[0].size()), 1.0);
}

TEST_F(SessionTest, FullRangeStretchesTheVideoRangeLuma) {
    const auto clip = capture_testing::makeSourceClip(folder_.path(), "smptehdbars", 320, 240, 1, 30);
    auto session = sessionFor(320, 240, clip, DeliveryClock::LockStep, false,
                              pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
    session->startRunning();
    ASSERT_TRUE(session->deliverNextFrame());
    const auto& bytes = recorder_->frames.at(0);
    const auto [low, high] = std::minmax_element(bytes.begin(), bytes.begin() + 320 * 240);
    EXPECT_LT(*low, 16);    // video range keeps luma in 16..235
    EXPECT_GT(*high, 235);
}

TEST_F(SessionTest, RealTimeKeepsTheFilesRateAndDropsLateFrames) {
    const auto clip = capture_testing::makeSourceClip(folder_.path(), "testsrc2", 160, 120, 12, 30);
    auto session = sessionFor(160, 120, clip, DeliveryClock::RealTime);
    session->startRunning();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (recorder_->count() < 12 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(recorder_->count(), 12u);
    const double seconds =
        std::chrono::duration<double>(recorder_->arrivals.back() - recorder_->arrivals.front()).count();
    EXPECT_GT(seconds, 11 / 30.0 * 0.8);
    EXPECT_LT(seconds, 11 / 30.0 * 6);  // a loaded machine may stretch it, never shrink it
    EXPECT_EQ(session->droppedFrames(), 0u);
    session->stopRunning();

    // A receiver slower than the rate: the output discards what arrives while it works.
    recorder_ = std::make_shared<Recorder>();
    recorder_->delay = 100ms;
    session = sessionFor(160, 120, clip, DeliveryClock::RealTime);
    output_->setAlwaysDiscardsLateVideoFrames(true);
    session->startRunning();
    std::this_thread::sleep_for(700ms);
    session->stopRunning();
    queue_->sync([] {});
    EXPECT_GT(session->droppedFrames(), 0u);
    EXPECT_LT(recorder_->count(), 12u);
}

TEST_F(SessionTest, LoopingStartsTheFileAgain) {
    const auto clip = capture_testing::makeSourceClip(folder_.path(), "testsrc2", 160, 120, 3, 30);
    auto session = sessionFor(160, 120, clip, DeliveryClock::LockStep, true);
    session->startRunning();
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(session->deliverNextFrame()) << i;
    EXPECT_TRUE(recorder_->frames[0] == recorder_->frames[3]);
    EXPECT_TRUE(recorder_->frames[1] == recorder_->frames[4]);
}

// The host steps the sessions it never holds: only a running lock-step session delivers.
TEST_F(SessionTest, TheHostsStepReachesRunningLockStepSessionsOnly) {
    const auto clip = capture_testing::makeSourceClip(folder_.path(), "testsrc2", 160, 120, 3, 30);
    auto session = sessionFor(160, 120, clip, DeliveryClock::LockStep, true);
    EXPECT_EQ(deliverNextLockStepFrames(), 0u);  // not started
    session->startRunning();
    EXPECT_EQ(deliverNextLockStepFrames(), 1u);
    EXPECT_EQ(deliverNextLockStepFrames(), 1u);
    EXPECT_EQ(recorder_->count(), 2u);
    session->stopRunning();
    EXPECT_EQ(deliverNextLockStepFrames(), 0u);
    session.reset();
    EXPECT_EQ(deliverNextLockStepFrames(), 0u);  // gone: nothing left to step
}

TEST_F(SessionTest, BadFilesStopTheSessionWithARuntimeErrorAndNoPartialFrame) {
    const auto y4m = capture_testing::makeSourceClip(folder_.path(), "testsrc2", 160, 120, 3, 30, "y4m");
    // Two whole frames and half of the third.
    const auto size = std::filesystem::file_size(y4m);
    const auto truncated = folder_ / "truncated.y4m";
    std::filesystem::copy_file(y4m, truncated);
    std::filesystem::resize_file(truncated, size - 160 * 120 / 2);
    const auto garbage = folder_ / "garbage.mkv";
    std::ofstream(garbage) << "this is not a video at all";
    std::filesystem::create_directory(folder_ / "folder.mkv");
    // The header and a part of the first frame only.
    const auto cutShort = folder_ / "cut_short.y4m";
    std::filesystem::copy_file(y4m, cutShort);
    std::filesystem::resize_file(cutShort, 200);

    struct Case {
        std::filesystem::path path;
        std::size_t wholeFrames;
    };
    for (const Case& c : {Case{folder_ / "missing.mkv", 0}, Case{garbage, 0}, Case{folder_ / "folder.mkv", 0},
                          Case{truncated, 2}, Case{cutShort, 0}}) {
        SCOPED_TRACE(c.path.filename().string());
        ErrorWatch errors;
        recorder_ = std::make_shared<Recorder>();
        auto session = sessionFor(160, 120, c.path, DeliveryClock::LockStep);
        session->startRunning();
        while (session->deliverNextFrame()) {
        }
        EXPECT_EQ(recorder_->frames.size(), c.wholeFrames);
        EXPECT_FALSE(session->isRunning());
        ASSERT_EQ(errors.all().size(), 1u);
        EXPECT_FALSE(errors.all()[0].empty());
    }
}

TEST_F(SessionTest, InputsAndOutputsOneEach) {
    auto session = CaptureSession::create();
    auto camera = cameraOf(64, 48);
    auto input = CaptureDeviceInput::deviceInputWithDevice(camera, nullptr);
    ASSERT_TRUE(input);
    session->addInput(input);
    EXPECT_FALSE(session->canAddInput(CaptureDeviceInput::deviceInputWithDevice(camera, nullptr)));
    session->removeInput(input);
    EXPECT_TRUE(session->inputs().empty());
    auto output = std::make_shared<CaptureVideoDataOutput>();
    session->addOutput(output);
    EXPECT_FALSE(session->canAddOutput(std::make_shared<CaptureVideoDataOutput>()));
    EXPECT_FALSE(output->setPixelFormatType(0x42475241));
    std::optional<foundation::PlatformError> error;
    EXPECT_EQ(CaptureDeviceInput::deviceInputWithDevice(nullptr, &error), nullptr);
    EXPECT_TRUE(error.has_value());
}

}  // namespace
}  // namespace norvaso::capture
