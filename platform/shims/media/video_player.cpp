#include "platform/shims/media/video_player.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/shims/foundation/notification_center.h"

namespace norvaso::media {

double hostTime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The bytes of one media file and what its container says of them.
struct MediaSource {
    std::vector<std::uint8_t> bytes;
    std::vector<AssetTrack> tracks;
    double duration = 0;
};

namespace {

// Plain containers of sound and pictures. Formats that name other files or URLs (playlists,
// concat lists, image sequences by pattern, session descriptions) are left out, so a media file
// never makes the player open anything else.
constexpr const char* kFormatWhitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,nut,yuv4mpegpipe,mpegts,mpeg,h264,hevc,m4v,"
    "mjpeg,flv,ogg,ivf,wav,mp3,flac,aac";
constexpr std::size_t kIoBufferSize = 64 * 1024;
// A media file longer than a day is taken as damaged.
constexpr double kMaximumDuration = 24 * 3600;

std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg reading media bytes held in memory.
struct Demuxer {
    std::shared_ptr<const MediaSource> source;  // keeps the bytes alive
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::size_t position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;

    ~Demuxer() {
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<Demuxer*>(opaque);
        const std::size_t left = self->bytes->size() - self->position;
        if (left == 0) return AVERROR_EOF;
        const std::size_t count = std::min(left, static_cast<std::size_t>(size));
        std::memcpy(buffer, self->bytes->data() + self->position, count);
        self->position += count;
        return static_cast<int>(count);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<Demuxer*>(opaque);
        const auto size = static_cast<std::int64_t>(self->bytes->size());
        if (whence == AVSEEK_SIZE) return size;
        std::int64_t target = -1;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET: target = offset; break;
            case SEEK_CUR: target = static_cast<std::int64_t>(self->position) + offset; break;
            case SEEK_END: target = size + offset; break;
            default: return -1;
        }
        if (target < 0 || target > size) return -1;
        self->position = static_cast<std::size_t>(target);
        return target;
    }

    // False with `error` set when the bytes are no media file FFmpeg reads.
    bool open(const std::vector<std::uint8_t>& data, std::string& error) {
        bytes = &data;
        if (data.empty()) {
            error = "The media file is empty.";
            return false;
        }
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
        if (!buffer) {
            error = "Out of memory.";
            return false;
        }
        io = avio_alloc_context(buffer, kIoBufferSize, 0, this, &Demuxer::read, nullptr,
                                &Demuxer::seek);
        if (!io) {
            av_free(buffer);
            error = "Out of memory.";
            return false;
        }
        format = avformat_alloc_context();
        if (!format) {
            error = "Out of memory.";
            return false;
        }
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->probesize = 1 << 20;
        format->max_analyze_duration = 5 * AV_TIME_BASE;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
        av_dict_set(&options, "protocol_whitelist", "none", 0);
        int result = avformat_open_input(&format, nullptr, nullptr, &options);
        av_dict_free(&options);
        if (result < 0) {
            error = "The media file cannot be read (" + describe(result) + ").";
            return false;
        }
        result = avformat_find_stream_info(format, nullptr);
        if (result < 0) {
            error = "The media file tells no stream information (" + describe(result) + ").";
            return false;
        }
        return true;
    }

    bool isVideo(int index) const {
        const AVStream* stream = format->streams[index];
        return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
               !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
    }

    int videoStream() const {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (isVideo(static_cast<int>(i))) return static_cast<int>(i);
        }
        return -1;
    }
};

double seconds(std::int64_t value, AVRational base) {
    if (base.num <= 0 || base.den <= 0) return 0;
    return static_cast<double>(value) * base.num / base.den;
}

// Reads the container and scans its packets for the tracks and the duration.
bool probe(MediaSource& source, std::string& error) {
    Demuxer demuxer;
    if (!demuxer.open(source.bytes, error)) return false;
    AVFormatContext* format = demuxer.format;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* parameters = format->streams[i]->codecpar;
        if (demuxer.isVideo(static_cast<int>(i))) {
            source.tracks.push_back({AVMediaTypeVideo, std::max(parameters->width, 0),
                                     std::max(parameters->height, 0)});
        } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            source.tracks.push_back({AVMediaTypeAudio, 0, 0});
        }
    }
    if (source.tracks.empty()) {
        error = "The media file holds neither pictures nor sound.";
        return false;
    }
    // The end of the last packet of the played streams: containers need not tell a duration.
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        error = "Out of memory.";
        return false;
    }
    std::vector<double> starts(format->nb_streams, NAN);
    // Streams without time stamps (raw pictures) are as long as their packets together.
    std::vector<double> untimed(format->nb_streams, 0);
    double end = 0;
    while (av_read_frame(format, packet) >= 0) {
        const AVStream* stream = format->streams[packet->stream_index];
        const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (pts == AV_NOPTS_VALUE && packet->duration > 0) {
            double& sum = untimed[static_cast<std::size_t>(packet->stream_index)];
            sum += seconds(packet->duration, stream->time_base);
            if (std::isfinite(sum)) end = std::max(end, sum);
        }
        if (pts != AV_NOPTS_VALUE) {
            double& start = starts[static_cast<std::size_t>(packet->stream_index)];
            const double at = seconds(pts, stream->time_base);
            if (std::isnan(start) || at < start) start = at;
            const double finish = seconds(pts + std::max<std::int64_t>(packet->duration, 0),
                                          stream->time_base) - start;
            if (std::isfinite(finish)) end = std::max(end, finish);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (end <= 0 && format->duration > 0) end = static_cast<double>(format->duration) / AV_TIME_BASE;
    if (!(end > 0) || end > kMaximumDuration) {
        error = "The media file tells no usable duration.";
        return false;
    }
    source.duration = end;
    return true;
}

// Reads a regular file whole, never blocking on a FIFO or device.
bool readRegularFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        error = "The file cannot be opened: " + std::string(std::strerror(errno));
        return false;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        error = "The URL names no regular file.";
        return false;
    }
    if (static_cast<std::uint64_t>(status.st_size) > URLAsset::kMaximumBytes) {
        ::close(descriptor);
        error = "The file is too large.";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + done, bytes.size() - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    bytes.resize(done);
    return true;
}

// "file://" URL text -> path ("%xx" undone); empty when it is none.
std::string filePath(const std::string& url) {
    constexpr const char* kScheme = "file://";
    if (url.rfind(kScheme, 0) != 0) return {};
    std::string rest = url.substr(std::strlen(kScheme));
    if (rest.rfind("localhost/", 0) == 0) rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/') return {};
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            const char hex[3] = {rest[i + 1], rest[i + 2], 0};
            const char c = static_cast<char>(std::strtol(hex, nullptr, 16));
            if (c == '\0') return {};
            path.push_back(c);
            i += 2;
        } else if (rest[i] == '?' || rest[i] == '#') {
            break;
        } else {
            path.push_back(rest[i]);
        }
    }
    return path;
}

}  // namespace

// Decodes the first video stream of a media source.
struct VideoDecoder {
    Demuxer demuxer;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1;
    std::unique_ptr<pixelbuffer::PixelBufferPool> pool;
    int stream = -1;
    double start = 0;  // time of the first picture
    bool drained = false;
    std::int64_t pictures = 0;
    // What the caller holds: the picture due now and the one after it.
    AVFrame* current = nullptr;
    AVFrame* next = nullptr;
    double currentTime = 0, nextTime = 0;
    bool haveCurrent = false, haveNext = false, atEnd = false;
    std::uint64_t serial = 0, currentSerial = 0;

    ~VideoDecoder() {
        sws_freeContext(scaler);
        av_frame_free(&current);
        av_frame_free(&next);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }

    std::int64_t maximumPixels =
        static_cast<std::int64_t>(URLAsset::kMaximumDimension) * URLAsset::kMaximumDimension;

    bool open(std::shared_ptr<const MediaSource> source, std::string& error) {
        demuxer.source = std::move(source);
        if (!demuxer.open(demuxer.source->bytes, error)) return false;
        stream = demuxer.videoStream();
        if (stream < 0) {
            error = "The media file holds no pictures.";
            return false;
        }
        const AVStream* video = demuxer.format->streams[stream];
        const AVCodec* decoder = avcodec_find_decoder(video->codecpar->codec_id);
        if (!decoder) {
            error = "The media file's pictures have no decoder.";
            return false;
        }
        if (video->codecpar->width <= 0 || video->codecpar->height <= 0 ||
            video->codecpar->width > URLAsset::kMaximumDimension ||
            video->codecpar->height > URLAsset::kMaximumDimension) {
            error = "The media file's picture size is out of bounds.";
            return false;
        }
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        current = av_frame_alloc();
        next = av_frame_alloc();
        if (!codec || !packet || !current || !next) {
            error = "Out of memory.";
            return false;
        }
        if (avcodec_parameters_to_context(codec, video->codecpar) < 0) {
            error = "The decoder refuses the media file's pictures.";
            return false;
        }
        // Damaged pictures are errors, never handed out; one thread keeps decoding predictable.
        codec->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
        codec->err_recognition |= AV_EF_CRCCHECK | AV_EF_BITSTREAM;
        codec->thread_count = 1;
        codec->max_pixels = maximumPixels;
        const int result = avcodec_open2(codec, decoder, nullptr);
        if (result < 0) {
            error = "The media file's pictures cannot be decoded (" + describe(result) + ").";
            return false;
        }
        start = video->start_time != AV_NOPTS_VALUE ? seconds(video->start_time, video->time_base)
                                                    : 0;
        return true;
    }

    // 1 a picture in `frame`, 0 the end, -1 an error in `error`.
    int decode(AVFrame* frame, double& time, std::string& error) {
        constexpr int kMaximumPacketsWithoutPicture = 512;
        int packets = 0;
        for (;;) {
            int result = avcodec_receive_frame(codec, frame);
            if (result == 0) break;
            if (result == AVERROR_EOF) return pictures == 0 ? fail(error, "holds no whole picture") : 0;
            if (result != AVERROR(EAGAIN)) return fail(error, "cannot be decoded: " + describe(result));
            if (drained) return pictures == 0 ? fail(error, "holds no whole picture") : 0;
            if (++packets > kMaximumPacketsWithoutPicture) return fail(error, "gives no picture");
            result = av_read_frame(demuxer.format, packet);
            if (result == AVERROR_EOF) {
                drained = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (result < 0) return fail(error, "cannot be read: " + describe(result));
            if (packet->stream_index != stream) {
                av_packet_unref(packet);
                continue;
            }
            if (packet->flags & AV_PKT_FLAG_CORRUPT) {
                av_packet_unref(packet);
                return fail(error, "ends in the middle of a picture or is damaged");
            }
            result = avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            if (result < 0 && result != AVERROR(EAGAIN))
                return fail(error, "holds a picture the decoder refuses: " + describe(result));
        }
        if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags != 0) {
            av_frame_unref(frame);
            return fail(error, "holds a damaged picture");
        }
        if (frame->width <= 0 || frame->height <= 0 || frame->width > URLAsset::kMaximumDimension ||
            frame->height > URLAsset::kMaximumDimension ||
            static_cast<std::int64_t>(frame->width) * frame->height > maximumPixels ||
            frame->format < 0) {
            av_frame_unref(frame);
            return fail(error, "holds a picture of a size out of bounds");
        }
        const std::int64_t pts = frame->best_effort_timestamp;
        const AVStream* video = demuxer.format->streams[stream];
        if (pts != AV_NOPTS_VALUE) {
            time = seconds(pts, video->time_base) - start;
        } else {
            // Raw pictures without time stamps follow each other at the stream's rate.
            AVRational rate = video->avg_frame_rate;
            if (rate.num <= 0 || rate.den <= 0) rate = video->r_frame_rate;
            const double perSecond = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0;
            time = static_cast<double>(pictures) / (perSecond > 0 && perSecond <= 1000 ? perSecond : 25.0);
        }
        if (!std::isfinite(time)) time = 0;
        ++pictures;
        return 1;
    }

    static int fail(std::string& error, const std::string& what) {
        error = "The media file " + what + ".";
        return -1;
    }

    bool rewind() {
        av_frame_unref(current);
        av_frame_unref(next);
        haveCurrent = haveNext = atEnd = false;
        drained = false;
        pictures = 0;
        if (av_seek_frame(demuxer.format, stream, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(demuxer.format, -1, INT64_MIN, 0, 0, 0) < 0) {
            return false;
        }
        avcodec_flush_buffers(codec);
        return true;
    }

    // Converts `frame` into a new BGRA buffer; null when that fails.
    std::shared_ptr<pixelbuffer::PixelBuffer> convert(const AVFrame* frame) {
        // Buffers come from a pool of the picture's size, so a steady stream of pictures
        // allocates nothing; a holder that keeps many gets new ones.
        const auto width = static_cast<std::size_t>(frame->width);
        const auto height = static_cast<std::size_t>(frame->height);
        if (!pool || pool->width() != width || pool->height() != height)
            pool = std::make_unique<pixelbuffer::PixelBufferPool>(
                pixelbuffer::kCVPixelFormatType_32BGRA, width, height, 4);
        auto buffer = pool->createPixelBuffer();
        if (!buffer)
            buffer = pixelbuffer::PixelBuffer::create(pixelbuffer::kCVPixelFormatType_32BGRA,
                                                      width, height);
        if (!buffer) return nullptr;
        if (!scaler || scalerWidth != frame->width || scalerHeight != frame->height ||
            scalerFormat != frame->format) {
            sws_freeContext(scaler);
            scaler = sws_getContext(frame->width, frame->height,
                                    static_cast<AVPixelFormat>(frame->format), frame->width,
                                    frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr,
                                    nullptr);
            if (!scaler) return nullptr;
            scalerWidth = frame->width;
            scalerHeight = frame->height;
            scalerFormat = frame->format;
        }
        std::uint8_t* planes[4] = {buffer->baseAddressOfPlane(0), nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(buffer->bytesPerRowOfPlane(0)), 0, 0, 0};
        const int rows =
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        if (rows != frame->height) return nullptr;
        return buffer;
    }
};

// --- the asset ---

std::shared_ptr<URLAsset> URLAsset::create(std::string url, UrlFetcher fetcher) {
    return std::shared_ptr<URLAsset>(new URLAsset(std::move(url), std::move(fetcher)));
}

URLAsset::URLAsset(std::string url, UrlFetcher fetcher)
    : url_(std::move(url)), fetcher_(std::move(fetcher)) {}

URLAsset::~URLAsset() {
    cancelled_->store(true);
    for (auto& loader : loaders_) {
        if (loader.get_id() == std::this_thread::get_id()) {
            loader.detach();  // released from its own completion
        } else if (loader.joinable()) {
            loader.join();
        }
    }
}

void URLAsset::loadTracksAsynchronously(std::function<void()> completion) {
    std::lock_guard lock(mutex_);
    // The thread holds the asset until its completion ran.
    loaders_.emplace_back([self = shared_from_this(), completion = std::move(completion)]() mutable {
        self->loadTracks();
        if (completion) completion();
        completion = nullptr;
        self.reset();
    });
}

KeyValueStatus URLAsset::loadTracks() {
    {
        std::lock_guard lock(mutex_);
        if (status_ == KeyValueStatus::Loaded || status_ == KeyValueStatus::Failed ||
            status_ == KeyValueStatus::Cancelled)
            return status_;
        status_ = KeyValueStatus::Loading;
    }
    auto source = std::make_shared<MediaSource>();
    std::string error;
    bool read = false;
    const std::string path = filePath(url_);
    if (!path.empty()) {
        read = readRegularFile(path, source->bytes, error);
    } else if (url_.rfind("file:", 0) == 0) {
        error = "The file URL names no absolute path.";
    } else if (fetcher_) {
        read = fetcher_(url_, source->bytes, error);
        if (read && source->bytes.size() > kMaximumBytes) {
            read = false;
            error = "The media file is too large.";
        }
    } else {
        error = "The URL cannot be loaded.";
    }
    const bool arrived = read;
    if (read) read = probe(*source, error);
    std::lock_guard lock(mutex_);
    unreadable_ = arrived && !read;
    if (cancelled_->load()) {
        status_ = KeyValueStatus::Cancelled;
        error_ = "Loading was cancelled.";
    } else if (read) {
        status_ = KeyValueStatus::Loaded;
        source_ = std::move(source);
    } else {
        status_ = KeyValueStatus::Failed;
        error_ = error;
    }
    return status_;
}

KeyValueStatus URLAsset::statusOfTracks(std::string* error) const {
    std::lock_guard lock(mutex_);
    if (error) *error = error_;
    return status_;
}

std::string URLAsset::errorDomain() const {
    std::lock_guard lock(mutex_);
    return unreadable_ ? "AVFoundationErrorDomain" : "NSURLErrorDomain";
}

long URLAsset::errorCode() const {
    std::lock_guard lock(mutex_);
    return unreadable_ ? -11828 : -1100;
}

void URLAsset::cancelLoading() { cancelled_->store(true); }

std::vector<AssetTrack> URLAsset::tracks() const {
    std::lock_guard lock(mutex_);
    return source_ ? source_->tracks : std::vector<AssetTrack>();
}

std::vector<AssetTrack> URLAsset::tracksWithMediaType(const std::string& mediaType) const {
    std::vector<AssetTrack> out;
    for (auto& track : tracks()) {
        if (track.mediaType == mediaType) out.push_back(track);
    }
    return out;
}

double URLAsset::duration() const {
    std::lock_guard lock(mutex_);
    return source_ ? source_->duration : 0;
}

std::shared_ptr<const MediaSource> URLAsset::source() const {
    std::lock_guard lock(mutex_);
    return source_;
}

// --- the item ---

std::shared_ptr<PlayerItem> PlayerItem::create(std::shared_ptr<URLAsset> asset) {
    if (!asset) return nullptr;
    return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(asset)));
}

PlayerItem::PlayerItem(std::shared_ptr<URLAsset> asset) : asset_(std::move(asset)) {}

PlayerItem::~PlayerItem() = default;

MediaStatus PlayerItem::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string PlayerItem::errorDescription() const {
    std::lock_guard lock(mutex_);
    return error_;
}

bool PlayerItem::isPlaybackLikelyToKeepUp() const {
    // The whole file is in memory once the item is ready.
    return status() == MediaStatus::ReadyToPlay;
}

void PlayerItem::setObserver(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void PlayerItem::notify(const std::string& keyPath) {
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard lock(mutex_);
        observer = observer_;
    }
    if (observer) observer(keyPath);
}

void PlayerItem::setStatus(MediaStatus status, const std::string& error) {
    {
        std::lock_guard lock(mutex_);
        if (status_ == status) return;
        status_ = status;
        if (!error.empty()) error_ = error;
    }
    notify("status");
    if (status == MediaStatus::ReadyToPlay) notify("playbackLikelyToKeepUp");
}

void PlayerItem::addOutput(const std::shared_ptr<PlayerItemVideoOutput>& output) {
    if (!output) return;
    {
        std::lock_guard lock(mutex_);
        for (auto& known : outputs_) {
            if (known.lock() == output) return;
        }
        outputs_.push_back(output);
    }
    output->setItem(shared_from_this());
}

void PlayerItem::removeOutput(const std::shared_ptr<PlayerItemVideoOutput>& output) {
    if (!output) return;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(outputs_, [&](const std::weak_ptr<PlayerItemVideoOutput>& known) {
            auto held = known.lock();
            return !held || held == output;
        });
    }
    if (output->item().get() == this) output->setItem(nullptr);
}

bool PlayerItem::hasOutput(const std::shared_ptr<PlayerItemVideoOutput>& output) const {
    std::lock_guard lock(mutex_);
    for (auto& known : outputs_) {
        if (known.lock() == output) return true;
    }
    return false;
}

std::shared_ptr<Player> PlayerItem::player() const {
    std::lock_guard lock(mutex_);
    return player_.lock();
}

void PlayerItem::seekToZero() {
    ++seekCount_;
    if (auto player = this->player()) player->seekItemToZero(*this);
}

// --- the player ---

std::shared_ptr<Player> Player::create() {
    auto player = std::shared_ptr<Player>(new Player());
    player->worker_ = std::thread([raw = player.get()] { raw->run(); });
    return player;
}

std::shared_ptr<Player> Player::create(std::string url, UrlFetcher fetcher) {
    auto player = create();
    player->replaceCurrentItem(PlayerItem::create(URLAsset::create(std::move(url), std::move(fetcher))));
    return player;
}

Player::Player() = default;

Player::~Player() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    signal_.notify_all();
    if (!worker_.joinable()) return;
    if (worker_.get_id() == std::this_thread::get_id()) {
        alive_->store(false);
        worker_.detach();  // released from a call-out of its own worker, which returns at once
    } else {
        worker_.join();
    }
}

MediaStatus Player::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void Player::setStatusObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    statusObserver_ = std::move(observer);
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    if (item) {
        std::lock_guard itemLock(item->mutex_);
        item->player_ = weak_from_this();
    }
    {
        std::lock_guard lock(mutex_);
        item_ = item;
        preparing_ = item;
        anchorItem_ = 0;
        anchorHost_ = hostTime();
        endPosted_ = false;
        ++changes_;
    }
    signal_.notify_all();
}

std::shared_ptr<PlayerItem> Player::currentItem() const {
    std::lock_guard lock(mutex_);
    return item_;
}

double Player::itemTimeLocked(double host) const {
    double time = anchorItem_ + (host - anchorHost_) * rate_;
    const double duration = item_ ? item_->duration() : 0;
    if (time > duration) time = duration;
    return std::max(time, 0.0);
}

void Player::play() {
    {
        std::lock_guard lock(mutex_);
        const double now = hostTime();
        anchorItem_ = itemTimeLocked(now);
        anchorHost_ = now;
        rate_ = 1;
        ++changes_;
    }
    signal_.notify_all();
}

void Player::pause() {
    {
        std::lock_guard lock(mutex_);
        const double now = hostTime();
        anchorItem_ = itemTimeLocked(now);
        anchorHost_ = now;
        rate_ = 0;
        ++changes_;
    }
    signal_.notify_all();
}

float Player::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

double Player::currentTime() const { return itemTimeForHostTime(hostTime()); }

double Player::itemTimeForHostTime(double host) const {
    std::lock_guard lock(mutex_);
    return itemTimeLocked(host);
}

void Player::seekItemToZero(const PlayerItem& item) {
    {
        std::lock_guard lock(mutex_);
        if (item_.get() != &item) return;
        anchorItem_ = 0;
        anchorHost_ = hostTime();
        endPosted_ = false;
        ++changes_;
    }
    signal_.notify_all();
}

void Player::prepare(std::shared_ptr<PlayerItem> item) {
    const KeyValueStatus loaded = item->asset()->statusOfTracks();
    if (loaded != KeyValueStatus::Loaded && loaded != KeyValueStatus::Failed &&
        loaded != KeyValueStatus::Cancelled) {
        // Loaded on the asset's own thread, so a player let go during a download does not wait
        // for it.
        std::weak_ptr<Player> weak = weak_from_this();
        item->asset()->loadTracksAsynchronously([weak, item] {
            if (auto self = weak.lock()) self->prepare(item);
        });
        return;
    }
    std::string error;
    const KeyValueStatus tracks = item->asset()->statusOfTracks(&error);
    if (tracks != KeyValueStatus::Loaded) {
        item->setStatus(MediaStatus::Failed, error);
        return;
    }
    item->setStatus(MediaStatus::ReadyToPlay);
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        if (status_ != MediaStatus::Unknown || item_ != item) return;
        status_ = MediaStatus::ReadyToPlay;
        observer = statusObserver_;
    }
    if (observer) observer();
}

void Player::run() {
    const std::shared_ptr<std::atomic<bool>> alive = alive_;
    // Runs a call-out with the player held whole; its last holder may let go meanwhile, and then
    // the player ends when the call-out returns, here on its own worker.
    auto callOut = [&](auto&& call) {
        {
            const std::shared_ptr<Player> self = weak_from_this().lock();
            call();
        }
        return alive->load();
    };
    std::unique_lock lock(mutex_);
    std::uint64_t seen = 0;
    while (!quit_) {
        if (preparing_) {
            auto item = std::move(preparing_);
            preparing_.reset();
            lock.unlock();
            if (!callOut([&] {
                    prepare(item);
                    item.reset();
                })) {
                return;
            }
            lock.lock();
            continue;
        }
        seen = changes_;
        const double duration = item_ ? item_->duration() : 0;
        const bool ready = item_ && item_->status() == MediaStatus::ReadyToPlay;
        if (!ready || rate_ <= 0 || endPosted_ || duration <= 0) {
            signal_.wait(lock, [&] { return quit_ || changes_ != seen; });
            continue;
        }
        const double endHost = anchorHost_ + (duration - anchorItem_) / rate_;
        const double wait = endHost - hostTime();
        if (wait > 0) {
            signal_.wait_for(lock, std::chrono::duration<double>(wait),
                             [&] { return quit_ || changes_ != seen; });
            continue;
        }
        // The item reached its end: it stays there, and its end is told once.
        endPosted_ = true;
        auto item = item_;
        lock.unlock();
        if (!callOut([&] {
                foundation::NotificationCenter::defaultCenter().post(
                    AVPlayerItemDidPlayToEndTimeNotification, item.get());
                item.reset();
            })) {
            return;
        }
        lock.lock();
    }
}

// --- the video output ---

std::shared_ptr<PlayerItemVideoOutput> PlayerItemVideoOutput::create(std::uint32_t pixelFormat) {
    // BGRA is the one format the outputs of this stand-in give.
    if (pixelFormat != pixelbuffer::kCVPixelFormatType_32BGRA) return nullptr;
    return std::shared_ptr<PlayerItemVideoOutput>(new PlayerItemVideoOutput());
}

PlayerItemVideoOutput::~PlayerItemVideoOutput() = default;

std::shared_ptr<PlayerItem> PlayerItemVideoOutput::item() const {
    std::lock_guard lock(itemMutex_);
    return item_.lock();
}

void PlayerItemVideoOutput::setItem(const std::shared_ptr<PlayerItem>& item) {
    std::lock_guard lock(itemMutex_);
    item_ = item;
}

double PlayerItemVideoOutput::itemTimeForHostTime(double host) const {
    auto item = this->item();
    auto player = item ? item->player() : nullptr;
    return player ? player->itemTimeForHostTime(host) : 0;
}

bool PlayerItemVideoOutput::advanceTo(double itemTime) {
    auto item = this->item();
    if (!item || item->status() != MediaStatus::ReadyToPlay) return false;
    if (decoder_ && decoder_->demuxer.source != item->asset()->source()) {
        decoder_.reset();  // another item
        failed_ = false;
    }
    if (failed_) return false;
    std::string error;
    if (!decoder_) {
        auto source = item->asset()->source();
        auto decoder = std::make_unique<VideoDecoder>();
        decoder->maximumPixels = maximumPixels_;
        if (!source || !decoder->open(source, error)) {
            failed_ = true;
            item->setStatus(MediaStatus::Failed, error);
            return false;
        }
        decoder_ = std::move(decoder);
        seekCount_ = item->seekCount_.load();
    }
    VideoDecoder& d = *decoder_;
    const std::uint64_t seeks = item->seekCount_.load();
    if (seeks != seekCount_) {
        seekCount_ = seeks;
        if (!d.rewind()) {
            failed_ = true;
            item->setStatus(MediaStatus::Failed, "The media file cannot go back to its start.");
            return false;
        }
    }
    for (int decoded = 0; decoded < kMaximumFramesPerCall;) {
        if (!d.haveNext) {
            if (d.atEnd) break;
            const int result = d.decode(d.next, d.nextTime, error);
            if (result < 0) {
                failed_ = true;
                av_frame_unref(d.current);
                d.haveCurrent = false;
                item->setStatus(MediaStatus::Failed, error);
                return false;
            }
            if (result == 0) {
                d.atEnd = true;
                break;
            }
            d.haveNext = true;
            ++framesDecoded_;
            ++decoded;
        }
        if (d.nextTime > itemTime + 1e-6) break;
        av_frame_unref(d.current);
        av_frame_move_ref(d.current, d.next);
        d.currentTime = d.nextTime;
        d.haveCurrent = true;
        d.haveNext = false;
        d.currentSerial = ++d.serial;
    }
    return d.haveCurrent;
}

bool PlayerItemVideoOutput::hasNewPixelBufferForItemTime(double itemTime) {
    return advanceTo(itemTime) && decoder_->currentSerial != lastHandedOut_;
}

std::shared_ptr<pixelbuffer::PixelBuffer> PlayerItemVideoOutput::copyPixelBufferForItemTime(
    double itemTime, double* displayTime) {
    if (!advanceTo(itemTime)) return nullptr;
    auto buffer = decoder_->convert(decoder_->current);
    if (!buffer) return nullptr;
    lastHandedOut_ = decoder_->currentSerial;
    if (displayTime) *displayTime = decoder_->currentTime;
    return buffer;
}

// --- the frame reader ---

std::unique_ptr<VideoFrameReader> VideoFrameReader::open(std::vector<std::uint8_t> bytes,
                                                         std::string& error) {
    auto source = std::make_shared<MediaSource>();
    source->bytes = std::move(bytes);
    std::unique_ptr<VideoFrameReader> reader(new VideoFrameReader());
    reader->source_ = source;
    reader->decoder_ = std::make_unique<VideoDecoder>();
    if (!reader->decoder_->open(source, error)) return nullptr;
    return reader;
}

VideoFrameReader::~VideoFrameReader() = default;

int VideoFrameReader::width() const { return decoder_->codec->width; }
int VideoFrameReader::height() const { return decoder_->codec->height; }

std::shared_ptr<pixelbuffer::PixelBuffer> VideoFrameReader::next(bool convert, std::string& error,
                                                                 bool* decoded) {
    if (decoded) *decoded = false;
    double time = 0;
    error.clear();
    const int result = decoder_->decode(decoder_->current, time, error);
    if (result <= 0) return nullptr;
    if (decoded) *decoded = true;
    std::shared_ptr<pixelbuffer::PixelBuffer> buffer;
    if (convert) {
        buffer = decoder_->convert(decoder_->current);
        if (!buffer) error = "The picture cannot be converted.";
    }
    av_frame_unref(decoder_->current);
    return buffer;
}

bool VideoFrameReader::rewind() { return decoder_->rewind(); }

}  // namespace norvaso::media
