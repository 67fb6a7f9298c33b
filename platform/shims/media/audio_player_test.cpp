#include "platform/shims/media/audio_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/shims/media/test_sounds.h"
#include "platform/shims/media/test_videos.h"
#include "testsupport/temp_dir.h"

namespace norvaso::media {
namespace {

using testing::makeWav;

TEST(AudioPlayer, DecodesAWholeSoundAndRefusesWhatIsNoSound) {
    DecodedAudio audio;
    std::string error;
    ASSERT_TRUE(decodeAudio(makeWav(400), audio, error)) << error;
    EXPECT_EQ(audio.frames(), 400u);
    EXPECT_EQ(audio.sampleRate, 8000);
    EXPECT_EQ(audio.channels, 1);

    auto wav = makeWav(400);
    std::vector<std::uint8_t> cut(wav.begin(), wav.begin() + 20);
    for (const auto& bad :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(100, 0x41), cut}) {
        error.clear();
        EXPECT_EQ(AudioPlayer::initWithData(bad, error), nullptr);
        EXPECT_FALSE(error.empty());
    }
    // A sound longer than the bound is refused.
    EXPECT_FALSE(decodeAudio(makeWav(4000), audio, error, 1000));
}

// Real sounds (the freedesktop theme's Vorbis clips, alsa-utils' PCM voices) decode to exactly
// the samples ffmpeg's own decoder gives as 32-bit floats.
TEST(AudioPlayer, RealSoundsDecodeToFfmpegsOwnSamples) {
    norvaso::testing::TempDir dir;
    for (const char* name : {"/usr/share/sounds/freedesktop/stereo/bell.oga",
                             "/usr/share/sounds/freedesktop/stereo/complete.oga",
                             "/usr/share/sounds/alsa/Front_Center.wav"}) {
        ASSERT_TRUE(std::filesystem::exists(name))
            << name << " is missing (sound-theme-freedesktop, alsa-utils)";
        const auto raw = dir / "samples.f32";
        const std::string command = "ffmpeg -nostdin -loglevel error -y -i " +
                                    norvaso::testing::shellQuoted(name) + " -f f32le " +
                                    norvaso::testing::shellQuoted(raw);
        ASSERT_EQ(norvaso::testing::runCommand(command), 0) << command;
        const auto expected = testing::readBytes(raw);
        DecodedAudio audio;
        std::string error;
        ASSERT_TRUE(decodeAudio(testing::readBytes(name), audio, error)) << name << ": " << error;
        ASSERT_EQ(audio.samples.size() * sizeof(float), expected.size()) << name;
        EXPECT_EQ(std::memcmp(audio.samples.data(), expected.data(), expected.size()), 0) << name;
    }
}

// Plays a sound with a loop count into a lock-step sink and waits for its finish.
int passesFor(int loops) {
    auto sink = std::make_shared<RecordingAudioSink>(false);
    std::string error;
    auto player = AudioPlayer::initWithData(makeWav(3000), error, sink);
    std::promise<bool> finished;
    player->setCallbacks({[&](bool ok) { finished.set_value(ok); }, {}});
    player->setNumberOfLoops(loops);
    player->play();
    auto future = finished.get_future();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return -1;
    EXPECT_TRUE(future.get());
    EXPECT_EQ(sink->frames(), 3000u * static_cast<unsigned>(sink->passes()));
    return sink->passes();
}

TEST(AudioPlayer, LoopCountsPlayOneMoreTime) {
    EXPECT_EQ(passesFor(0), 1);
    EXPECT_EQ(passesFor(2), 3);
}

TEST(AudioPlayer, NegativeLoopsRepeatUntilStoppedAndStopReportsNoFinish) {
    auto sink = std::make_shared<RecordingAudioSink>(false);
    std::string error;
    auto player = AudioPlayer::initWithData(makeWav(500), error, sink);
    std::atomic<int> finishes{0};
    player->setCallbacks({[&](bool) { ++finishes; }, {}});
    player->setNumberOfLoops(-1);
    player->play();
    for (int i = 0; i < 1000 && sink->passes() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(sink->passes(), 5);
    EXPECT_TRUE(player->isPlaying());
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    player.reset();
    EXPECT_EQ(finishes.load(), 0);
}

TEST(AudioPlayer, ARealTimePlayerPausesAndMayBeReleasedByItsFinish) {
    auto sink = std::make_shared<RecordingAudioSink>(true);
    std::string error;
    auto player = AudioPlayer::initWithData(makeWav(8000), error, sink);  // one second
    player->play();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    player->pause();
    auto frames = sink->frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(sink->frames(), frames);
    EXPECT_LT(frames, 8000u);

    std::promise<void> released;
    auto shortOne =
        AudioPlayer::initWithData(makeWav(200), error, std::make_shared<RecordingAudioSink>(false));
    auto* holder = &shortOne;
    shortOne->setCallbacks({[&, holder](bool) {
                                holder->reset();
                                released.set_value();
                            },
                            {}});
    shortOne->play();
    EXPECT_EQ(released.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace norvaso::media
