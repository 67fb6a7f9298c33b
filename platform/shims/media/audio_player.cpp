#include "platform/shims/media/audio_player.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

namespace norvaso::media {

namespace {

std::mutex defaultSinkMutex;
std::shared_ptr<AudioSink> defaultSink;

// Reads the bytes of a sound held in memory for FFmpeg.
struct MemoryReader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<MemoryReader*>(opaque);
        std::size_t left = self->bytes->size() - self->position;
        if (left == 0) return AVERROR_EOF;
        std::size_t count = std::min(left, static_cast<std::size_t>(size));
        std::memcpy(buffer, self->bytes->data() + self->position, count);
        self->position += count;
        return static_cast<int>(count);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<MemoryReader*>(opaque);
        auto size = static_cast<std::int64_t>(self->bytes->size());
        if (whence == AVSEEK_SIZE) return size;
        std::int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET:
                base = 0;
                break;
            case SEEK_CUR:
                base = static_cast<std::int64_t>(self->position);
                break;
            case SEEK_END:
                base = size;
                break;
            default:
                return -1;
        }
        std::int64_t target = base + offset;
        if (target < 0 || target > size) return -1;
        self->position = static_cast<std::size_t>(target);
        return target;
    }
};

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

std::shared_ptr<AudioSink> defaultAudioSink() {
    std::lock_guard lock(defaultSinkMutex);
    if (!defaultSink) defaultSink = std::make_shared<NullAudioSink>(true);
    return defaultSink;
}

void setDefaultAudioSink(std::shared_ptr<AudioSink> sink) {
    std::lock_guard lock(defaultSinkMutex);
    defaultSink = std::move(sink);
}

bool decodeAudio(const std::vector<std::uint8_t>& bytes, DecodedAudio& out, std::string& error,
                 std::size_t maxFrames) {
    out = DecodedAudio();
    if (bytes.empty()) {
        error = "The data is empty.";
        return false;
    }
    MemoryReader reader{&bytes};
    constexpr int kBufferSize = 32768;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, &reader, &MemoryReader::read,
                                         nullptr, &MemoryReader::seek);
    AVFormatContext* format = avformat_alloc_context();
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto cleanUp = [&] {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        if (format) avformat_close_input(&format);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    };
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    int result = avformat_open_input(&format, nullptr, nullptr, nullptr);
    if (result < 0) {
        error = "The data is no sound file (" + avError(result) + ").";
        format = nullptr;  // freed by the failed open
        cleanUp();
        return false;
    }
    int stream = -1;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }
    const AVCodec* decoder =
        stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
    if (!decoder) {
        error = "The data holds no sound that can be decoded.";
        cleanUp();
        return false;
    }
    codec = avcodec_alloc_context3(decoder);
    if (avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0 || codec->sample_rate <= 0 ||
        codec->ch_layout.nb_channels <= 0 || codec->ch_layout.nb_channels > 8) {
        error = "The sound's decoder cannot be opened.";
        cleanUp();
        return false;
    }
    out.channels = codec->ch_layout.nb_channels;
    out.sampleRate = codec->sample_rate;
    if (swr_alloc_set_opts2(&resampler, &codec->ch_layout, AV_SAMPLE_FMT_FLT, codec->sample_rate,
                            &codec->ch_layout, codec->sample_fmt, codec->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(resampler) < 0) {
        error = "The sound's samples cannot be converted.";
        cleanUp();
        return false;
    }
    bool failed = false;
    auto drain = [&]() -> bool {
        while (true) {
            int got = avcodec_receive_frame(codec, frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return false;
            if (frame->ch_layout.nb_channels != out.channels ||
                frame->sample_rate != out.sampleRate)
                return false;
            std::size_t before = out.samples.size();
            std::size_t frames = static_cast<std::size_t>(frame->nb_samples);
            if (out.frames() + frames > maxFrames) return false;
            out.samples.resize(before + frames * static_cast<std::size_t>(out.channels));
            auto* target = reinterpret_cast<std::uint8_t*>(out.samples.data() + before);
            int converted = swr_convert(resampler, &target, frame->nb_samples,
                                        const_cast<const std::uint8_t**>(frame->extended_data),
                                        frame->nb_samples);
            if (converted < 0) return false;
            out.samples.resize(before + static_cast<std::size_t>(converted) *
                                            static_cast<std::size_t>(out.channels));
            av_frame_unref(frame);
        }
    };
    while (!failed && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            int sent = avcodec_send_packet(codec, packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) failed = true;
            if (!drain()) failed = true;
        }
        av_packet_unref(packet);
    }
    if (!failed) {
        avcodec_send_packet(codec, nullptr);
        if (!drain()) failed = true;
    }
    cleanUp();
    if (failed || out.frames() == 0) {
        error = failed ? "The sound could not be decoded." : "The sound holds no samples.";
        out = DecodedAudio();
        return false;
    }
    return true;
}

std::shared_ptr<AudioPlayer> AudioPlayer::initWithData(const std::vector<std::uint8_t>& data,
                                                       std::string& error,
                                                       std::shared_ptr<AudioSink> sink) {
    DecodedAudio audio;
    if (!decodeAudio(data, audio, error)) return nullptr;
    return std::shared_ptr<AudioPlayer>(
        new AudioPlayer(std::move(audio), sink ? sink : defaultAudioSink()));
}

std::shared_ptr<AudioPlayer> AudioPlayer::initWithContentsOfFile(const std::string& path,
                                                                 std::string& error,
                                                                 std::shared_ptr<AudioSink> sink) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "The file cannot be read.";
        return nullptr;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    return initWithData(bytes, error, std::move(sink));
}

AudioPlayer::AudioPlayer(DecodedAudio audio, std::shared_ptr<AudioSink> sink)
    : audio_(std::move(audio)), sink_(std::move(sink)) {}

AudioPlayer::~AudioPlayer() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        playing_ = false;
    }
    signal_.notify_all();
    if (!worker_.joinable()) return;
    // Released from its own callback: the worker touches nothing after that call.
    if (worker_.get_id() == std::this_thread::get_id()) {
        worker_.detach();
    } else {
        worker_.join();
    }
}

void AudioPlayer::setCallbacks(Callbacks callbacks) {
    std::lock_guard lock(mutex_);
    callbacks_ = std::move(callbacks);
}

double AudioPlayer::duration() const {
    return static_cast<double>(audio_.frames()) / audio_.sampleRate;
}

bool AudioPlayer::isPlaying() const {
    std::lock_guard lock(mutex_);
    return playing_;
}

void AudioPlayer::joinWorker() {
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

bool AudioPlayer::play() {
    std::unique_lock lock(mutex_);
    if (playing_) return true;
    stopRequested_ = true;
    lock.unlock();
    signal_.notify_all();
    joinWorker();
    lock.lock();
    if (worker_.joinable()) worker_.detach();
    stopRequested_ = false;
    playing_ = true;
    worker_ = std::thread([this] { run(); });
    return true;
}

void AudioPlayer::pause() {
    std::lock_guard lock(mutex_);
    playing_ = false;
    stopRequested_ = true;
    signal_.notify_all();
}

void AudioPlayer::stop() {
    std::lock_guard lock(mutex_);
    playing_ = false;
    stopRequested_ = true;
    position_ = 0;
    passesDone_ = 0;
    signal_.notify_all();
}

void AudioPlayer::run() {
    constexpr std::size_t kChunk = 1024;
    const std::size_t total = audio_.frames();
    auto clock = std::chrono::steady_clock::now();
    while (true) {
        std::unique_lock lock(mutex_);
        if (stopRequested_) return;
        std::size_t start = position_;
        std::size_t count = std::min(kChunk, total - start);
        lock.unlock();
        sink_->write(audio_.samples.data() + start * static_cast<std::size_t>(audio_.channels),
                     count, audio_.channels, audio_.sampleRate);
        if (sink_->realTime()) {
            clock += std::chrono::microseconds(static_cast<long long>(count) * 1000000 /
                                               audio_.sampleRate);
            lock.lock();
            if (signal_.wait_until(lock, clock, [this] { return stopRequested_; })) return;
            lock.unlock();
        }
        lock.lock();
        if (stopRequested_) return;
        position_ = start + count;
        if (position_ < total) continue;
        position_ = 0;
        ++passesDone_;
        lock.unlock();
        sink_->passEnded();
        lock.lock();
        int loops = loops_.load();
        if (loops < 0 || passesDone_ <= loops) continue;
        playing_ = false;
        passesDone_ = 0;
        auto finished = callbacks_.finished;
        lock.unlock();
        // The callback may release this player; nothing here is touched after it.
        if (finished) finished(true);
        return;
    }
}

}  // namespace norvaso::media
