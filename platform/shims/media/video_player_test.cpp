#include "platform/shims/media/video_player.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/shims/foundation/notification_center.h"
#include "platform/shims/media/test_videos.h"
#include "testsupport/temp_dir.h"

namespace norvaso::media {
namespace {

namespace fs = std::filesystem;
using namespace testing;

std::string fileUrl(const fs::path& path) { return "file://" + path.string(); }

template <typename Predicate>
bool waitFor(Predicate predicate, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class VideoPlayerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new norvaso::testing::TempDir();
        clip = makePhotographClip(dir->path(), 64, 48, 8, 25);
        oracle = ffmpegBgraFrames(clip, 64, 48);
    }
    static void TearDownTestSuite() {
        delete dir;
        oracle.clear();
    }
    static norvaso::testing::TempDir* dir;
    static fs::path clip;
    static std::vector<std::vector<std::uint8_t>> oracle;
};
norvaso::testing::TempDir* VideoPlayerTest::dir = nullptr;
fs::path VideoPlayerTest::clip;
std::vector<std::vector<std::uint8_t>> VideoPlayerTest::oracle;

TEST_F(VideoPlayerTest, PicturesAreFfmpegsOwnBgraDecode) {
    ASSERT_EQ(oracle.size(), 8u);
    std::string error;
    auto reader = VideoFrameReader::open(readBytes(clip), error);
    ASSERT_NE(reader, nullptr) << error;
    for (std::size_t i = 0; i < oracle.size(); ++i) {
        auto buffer = reader->next(true, error);
        ASSERT_NE(buffer, nullptr) << i << ": " << error;
        EXPECT_EQ(buffer->pixelFormatType(), pixelbuffer::kCVPixelFormatType_32BGRA);
        EXPECT_TRUE(unpadded(*buffer) == oracle[i]) << "picture " << i;
    }
    EXPECT_EQ(reader->next(true, error), nullptr);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(VideoPlayerTest, APlayerPlaysOnItsClockAndTellsOnlyItsOwnItemsEnd) {
    // Two players at once; each item's end is told once per pass and only under that item.
    auto first = Player::create(fileUrl(clip));
    auto second = Player::create(fileUrl(clip));
    auto output = PlayerItemVideoOutput::create();
    std::atomic<int> firstEnds{0}, secondEnds{0}, anyEnds{0};
    auto& center = foundation::NotificationCenter::defaultCenter();
    ASSERT_TRUE(waitFor([&] {
        return first->status() == MediaStatus::ReadyToPlay &&
               second->status() == MediaStatus::ReadyToPlay;
    }));
    auto firstItem = first->currentItem();
    auto tokens = {
        center.addObserver(AVPlayerItemDidPlayToEndTimeNotification, firstItem.get(), nullptr,
                           [&](const foundation::Notification&) { ++firstEnds; }),
        center.addObserver(AVPlayerItemDidPlayToEndTimeNotification,
                           second->currentItem().get(), nullptr,
                           [&](const foundation::Notification&) { ++secondEnds; }),
        center.addObserver(AVPlayerItemDidPlayToEndTimeNotification, nullptr, nullptr,
                           [&](const foundation::Notification&) { ++anyEnds; })};
    EXPECT_NEAR(firstItem->duration(), 8 / 25.0, 1e-6);
    firstItem->addOutput(output);
    EXPECT_EQ(output->itemTimeForHostTime(hostTime() + 1), 0);  // not playing: time stays
    first->play();
    second->play();
    std::size_t pictures = 0;
    double last = -1;
    const double deadline = hostTime() + 10;
    while (firstEnds.load() == 0) {
        const double time = output->itemTimeForHostTime(hostTime());
        if (output->hasNewPixelBufferForItemTime(time)) {
            double shown = 0;
            auto buffer = output->copyPixelBufferForItemTime(time, &shown);
            ASSERT_NE(buffer, nullptr);
            EXPECT_GT(shown, last);
            last = shown;
            const auto index = static_cast<std::size_t>(std::lround(shown * 25));
            ASSERT_LT(index, oracle.size());
            EXPECT_TRUE(unpadded(*buffer) == oracle[index]) << "picture " << index;
            ++pictures;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_LT(hostTime(), deadline) << "no end";
    }
    EXPECT_GE(pictures, 1u);
    EXPECT_NEAR(first->currentTime(), firstItem->duration(), 1e-9);  // it stays at its end
    // Back to the start: the pictures come again from the first, and the end is told again.
    firstItem->seekToZero();
    ASSERT_TRUE(output->hasNewPixelBufferForItemTime(0));
    double shown = -1;
    ASSERT_NE(output->copyPixelBufferForItemTime(0, &shown), nullptr);
    EXPECT_EQ(shown, 0);
    ASSERT_TRUE(waitFor([&] { return firstEnds.load() == 2 && secondEnds.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(firstEnds.load(), 2);
    EXPECT_EQ(secondEnds.load(), 1);
    EXPECT_EQ(anyEnds.load(), 3);
    for (auto& token : tokens) center.removeObserver(token);
}

// Outside files: each is refused when its tracks load or fails its item while decoding; every
// picture handed out before that is a whole, right one.
TEST_F(VideoPlayerTest, HostileFilesFailCleanlyWithoutPartialPictures) {
    const auto bytes = readBytes(clip);
    ASSERT_GT(bytes.size(), 400u);
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"garbage", std::vector<std::uint8_t>(5000, 0x5a)},
        {"header only", {bytes.begin(), bytes.begin() + 300}},
        {"a third", {bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 3)}},
        {"two thirds", {bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * 2 / 3)}},
        {"last bytes cut", {bytes.begin(), bytes.end() - 40}},
    };
    auto damaged = bytes;
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) damaged[i] ^= 0xa5;
    cases.push_back({"damaged middle", damaged});
    for (const auto& c : cases) {
        const auto path = dir->path() / ("hostile_" + std::to_string(&c - cases.data()) + ".mkv");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        auto asset = URLAsset::create(fileUrl(path));
        std::string error;
        if (asset->loadTracks() != KeyValueStatus::Loaded) {
            asset->statusOfTracks(&error);
            EXPECT_FALSE(error.empty()) << c.name;
            continue;
        }
        auto item = PlayerItem::create(asset);
        auto player = Player::create();
        player->replaceCurrentItem(item);
        ASSERT_TRUE(waitFor([&] { return item->status() != MediaStatus::Unknown; })) << c.name;
        auto output = PlayerItemVideoOutput::create();
        item->addOutput(output);
        for (double time = 0; time <= item->duration() + 0.04; time += 0.04) {
            if (!output->hasNewPixelBufferForItemTime(time)) continue;
            double shown = 0;
            auto buffer = output->copyPixelBufferForItemTime(time, &shown);
            ASSERT_NE(buffer, nullptr) << c.name;
            const auto index = static_cast<std::size_t>(std::lround(shown * 25));
            ASSERT_LT(index, oracle.size()) << c.name;
            if (c.name != "damaged middle" || index < 2)
                EXPECT_TRUE(unpadded(*buffer) == oracle[index]) << c.name << " picture " << index;
        }
        if (item->status() == MediaStatus::Failed) EXPECT_FALSE(item->errorDescription().empty());
    }
    // Names that are no regular file are refused before any read.
    ::mkfifo((dir->path() / "fifo").c_str(), 0600);
    for (const auto& url : {fileUrl(dir->path()), fileUrl(dir->path() / "fifo"),
                            fileUrl(dir->path() / "none.mkv"), std::string("file:relative.mkv"),
                            std::string("http://127.0.0.1:1/v.mkv")}) {
        auto asset = URLAsset::create(url);
        EXPECT_EQ(asset->loadTracks(), KeyValueStatus::Failed) << url;
    }
}

// A picture with more pixels than the output allows fails the item before it is converted (a
// stream may grow on the way, past what its tracks told).
TEST_F(VideoPlayerTest, APictureLargerThanTheOutputAllowsFailsTheItem) {
    for (const std::int64_t limit : {std::int64_t{64 * 48}, std::int64_t{64 * 48 - 1}}) {
        auto player = Player::create(fileUrl(clip));
        ASSERT_TRUE(waitFor([&] { return player->status() == MediaStatus::ReadyToPlay; }));
        auto output = PlayerItemVideoOutput::create();
        output->setMaximumPixelCount(limit);
        player->currentItem()->addOutput(output);
        const bool shown = output->copyPixelBufferForItemTime(0) != nullptr;
        EXPECT_EQ(shown, limit == 64 * 48) << limit;
        EXPECT_EQ(player->currentItem()->status() == MediaStatus::Failed, !shown) << limit;
    }
}

TEST_F(VideoPlayerTest, TracksTellKindAndNaturalSize) {
    auto odd = makePhotographClip(dir->path(), 33, 21, 2, 25);
    auto asset = URLAsset::create(fileUrl(odd));
    ASSERT_EQ(asset->loadTracks(), KeyValueStatus::Loaded);
    auto video = asset->tracksWithMediaType(AVMediaTypeVideo);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].naturalWidth, 33);
    EXPECT_EQ(video[0].naturalHeight, 21);

    const fs::path sound = "/usr/share/sounds/freedesktop/stereo/bell.oga";
    ASSERT_TRUE(fs::exists(sound)) << "sound-theme-freedesktop is missing";
    auto audio = URLAsset::create(fileUrl(sound));
    ASSERT_EQ(audio->loadTracks(), KeyValueStatus::Loaded);
    EXPECT_TRUE(audio->tracksWithMediaType(AVMediaTypeVideo).empty());
    EXPECT_EQ(audio->tracksWithMediaType(AVMediaTypeAudio).size(), 1u);
}

}  // namespace
}  // namespace norvaso::media
