#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvaso::media {

// Where decoded sound goes: interleaved float samples.
//
// Threads: called from the players' threads.
class AudioSink {
  public:
    virtual ~AudioSink() = default;
    virtual void write(const float* samples, std::size_t frames, int channels, int sampleRate) = 0;
    // One pass over a sound ended (a loop starts again or the sound finishes).
    virtual void passEnded() {}
    // True: a player waits out each chunk's duration (real time); false: chunks follow one
    // another at once (lock-step, for tests and tools).
    virtual bool realTime() const = 0;
};

// Throws the sound away.
class NullAudioSink : public AudioSink {
  public:
    explicit NullAudioSink(bool realTime = true) : realTime_(realTime) {}
    void write(const float*, std::size_t, int, int) override {}
    bool realTime() const override { return realTime_; }

  private:
    bool realTime_;
};

// Counts what it is given.
class RecordingAudioSink : public AudioSink {
  public:
    explicit RecordingAudioSink(bool realTime = false) : realTime_(realTime) {}
    void write(const float*, std::size_t frames, int, int) override { frames_ += frames; }
    void passEnded() override { ++passes_; }
    bool realTime() const override { return realTime_; }
    std::uint64_t frames() const { return frames_.load(); }
    int passes() const { return passes_.load(); }

  private:
    bool realTime_;
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<int> passes_{0};
};

// The sink players use when none is given: a real-time null sink.
std::shared_ptr<AudioSink> defaultAudioSink();
void setDefaultAudioSink(std::shared_ptr<AudioSink> sink);

// Decoded sound: interleaved float frames.
struct DecodedAudio {
    int channels = 0;
    int sampleRate = 0;
    std::vector<float> samples;
    std::size_t frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
};

// Decodes a whole sound file held in memory with FFmpeg. False with `error` set when the bytes
// are no sound FFmpeg can read, hold no audio stream, or decode to more than `maxFrames`.
bool decodeAudio(const std::vector<std::uint8_t>& bytes, DecodedAudio& out, std::string& error,
                 std::size_t maxFrames = std::size_t{48000} * 60 * 20);

// Plays a sound from memory or from a file: the whole sound is decoded when the player is made,
// so a sound that cannot be decoded fails there.
//
// Threads: any; the callbacks run on the player's own thread.
class AudioPlayer {
  public:
    struct Callbacks {
        std::function<void(bool successfully)> finished;
        std::function<void(const std::string& message)> decodeError;
    };

    // Null with `error` set when the data is no playable sound.
    static std::shared_ptr<AudioPlayer> initWithData(const std::vector<std::uint8_t>& data,
                                                     std::string& error,
                                                     std::shared_ptr<AudioSink> sink = nullptr);
    static std::shared_ptr<AudioPlayer> initWithContentsOfFile(
        const std::string& path, std::string& error, std::shared_ptr<AudioSink> sink = nullptr);
    ~AudioPlayer();

    // 0 plays once, n plays n + 1 times, a negative count repeats until stopped.
    void setNumberOfLoops(int loops) { loops_ = loops; }
    int numberOfLoops() const { return loops_.load(); }
    void setCallbacks(Callbacks callbacks);
    double duration() const;

    bool play();
    void pause();
    // Stops and goes back to the start; no finish is reported.
    void stop();
    bool isPlaying() const;

  private:
    AudioPlayer(DecodedAudio audio, std::shared_ptr<AudioSink> sink);
    void run();
    void joinWorker();

    DecodedAudio audio_;
    std::shared_ptr<AudioSink> sink_;
    std::atomic<int> loops_{0};
    mutable std::mutex mutex_;
    std::condition_variable signal_;
    Callbacks callbacks_;
    std::thread worker_;
    bool playing_ = false;
    bool stopRequested_ = false;
    std::size_t position_ = 0;  // frames into the current pass
    int passesDone_ = 0;
};

}  // namespace norvaso::media
