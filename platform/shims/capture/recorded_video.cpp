#include "platform/shims/capture/recorded_video.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace norvaso::capture {
namespace {

// Plain containers of pictures. Formats that name other files or URLs (playlists, concat
// lists, image sequences by pattern, session descriptions) are left out, so a recorded video
// never makes the reader open anything else.
constexpr const char* kFormatWhitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,nut,yuv4mpegpipe,mpegts,mpeg,h264,hevc,m4v,"
    "mjpeg,flv,ogg,ivf,rawvideo";

constexpr std::size_t kIoBufferSize = 64 * 1024;

std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg names why it refuses a stream (a picture size it finds invalid, say) only in its log,
// while the code it returns may say little ("Device or resource busy" for a picture of 60,000 x
// 60,000): a thread opening a video keeps the last error FFmpeg logged meanwhile, for the
// reader's error. Everything still goes to FFmpeg's own log as before.
thread_local std::string* tOpeningErrors = nullptr;

void keepOpeningErrors(void* object, int level, const char* format, va_list arguments) {
    if (tOpeningErrors != nullptr && level <= AV_LOG_ERROR) {
        va_list copy;
        va_copy(copy, arguments);
        char line[256] = {};
        int printPrefix = 0;
        av_log_format_line2(nullptr, level, format, copy, line, sizeof line, &printPrefix);
        va_end(copy);
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        if (!text.empty()) *tOpeningErrors = std::move(text);
    }
    av_log_default_callback(object, level, format, arguments);
}

// The last error FFmpeg logged on this thread while the object lives.
class OpeningErrors {
public:
    OpeningErrors() {
        static std::once_flag installed;
        std::call_once(installed, [] { av_log_set_callback(keepOpeningErrors); });
        tOpeningErrors = &text_;
    }
    ~OpeningErrors() { tOpeningErrors = nullptr; }
    OpeningErrors(const OpeningErrors&) = delete;
    OpeningErrors& operator=(const OpeningErrors&) = delete;

    // FFmpeg's logged reason where it gave one, else the returned code's text.
    std::string describe(int code) const { return text_.empty() ? ::norvaso::capture::describe(code) : text_; }

private:
    std::string text_;
};

}  // namespace

struct RecordedVideoReader::State {
    std::string path;                 // empty when reading bytes
    std::vector<std::uint8_t> bytes;  // the bytes read from memory
    std::size_t position = 0;
    int fileDescriptor = -1;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    int streamIndex = -1;
    bool drained = false;  // the demuxer reached its end and the decoder was told so
    // End of the last whole packet in the file, for formats whose frames follow each other
    // to the end of the file with nothing after them; -1 before the first.
    std::int64_t lastPacketEnd = -1;
    bool framesRunToTheEnd = false;
    std::int64_t framesRead = 0;  // since opening (a rewind keeps counting)
    int maximumDimension = RecordedVideoReader::kMaximumDimension;
    // What the scaler was made for.
    int scalerSourceWidth = 0, scalerSourceHeight = 0, scalerSourceFormat = -1;
    int scalerWidth = 0, scalerHeight = 0;
    bool scalerFullRange = false;

    ~State() { close(); }

    void close() {
        sws_freeContext(scaler);
        scaler = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fileDescriptor >= 0) ::close(fileDescriptor);
        fileDescriptor = -1;
        position = 0;
        drained = false;
        streamIndex = -1;
        lastPacketEnd = -1;
    }

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<State*>(opaque);
        if (self->fileDescriptor >= 0) {
            const ssize_t got = ::read(self->fileDescriptor, buffer, static_cast<std::size_t>(size));
            if (got < 0) return AVERROR(EIO);
            return got == 0 ? AVERROR_EOF : static_cast<int>(got);
        }
        const std::size_t left = self->bytes.size() - self->position;
        if (left == 0) return AVERROR_EOF;
        const std::size_t count = std::min(left, static_cast<std::size_t>(size));
        std::memcpy(buffer, self->bytes.data() + self->position, count);
        self->position += count;
        return static_cast<int>(count);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<State*>(opaque);
        if (self->fileDescriptor >= 0) {
            if (whence == AVSEEK_SIZE) {
                struct stat status {};
                if (fstat(self->fileDescriptor, &status) != 0) return -1;
                return status.st_size;
            }
            const off_t at = lseek(self->fileDescriptor, offset, whence & ~AVSEEK_FORCE);
            return at < 0 ? -1 : at;
        }
        const auto size = static_cast<std::int64_t>(self->bytes.size());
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
};

RecordedVideoReader::RecordedVideoReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

RecordedVideoReader::~RecordedVideoReader() = default;

namespace {

sdk::Error readerError(int code, const std::string& message) {
    return sdk::Error(code, RecordedVideoReader::kErrorDomain, message, nullptr, true);
}

}  // namespace

sdk::CallValue<std::unique_ptr<RecordedVideoReader>> RecordedVideoReader::open(
    const std::string& path) {
    using Value = sdk::CallValue<std::unique_ptr<RecordedVideoReader>>;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return Value::Failure(readerError(1, "The recorded video '" + path + "' cannot be opened: " +
                                                 std::strerror(errno)));
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return Value::Failure(
            readerError(1, "The recorded video '" + path + "' is not a regular file"));
    }
    // A regular file never blocks; reads are plain from here on.
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    auto state = std::make_unique<State>();
    state->path = path;
    state->fileDescriptor = descriptor;
    return openState(std::move(state), kMaximumDimension);
}

sdk::CallValue<std::unique_ptr<RecordedVideoReader>> RecordedVideoReader::openBytes(
    std::vector<std::uint8_t> bytes, int maximumDimension) {
    auto state = std::make_unique<State>();
    state->bytes = std::move(bytes);
    return openState(std::move(state), std::clamp(maximumDimension, 1, kMaximumDimension));
}

sdk::CallValue<std::unique_ptr<RecordedVideoReader>> RecordedVideoReader::openState(
    std::unique_ptr<State> state, int maximumDimension) {
    using Value = sdk::CallValue<std::unique_ptr<RecordedVideoReader>>;
    auto failure = [&](int code, const std::string& message) {
        const std::string source = state->path.empty() ? "bytes" : "'" + state->path + "'";
        return Value::Failure(readerError(code, "The recorded video " + source + " " + message));
    };
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return failure(2, "cannot be read: out of memory");
    state->io = avio_alloc_context(buffer, kIoBufferSize, 0, state.get(), &State::read, nullptr,
                                   &State::seek);
    if (!state->io) {
        av_free(buffer);
        return failure(2, "cannot be read: out of memory");
    }
    state->format = avformat_alloc_context();
    if (!state->format) return failure(2, "cannot be read: out of memory");
    state->format->pb = state->io;
    state->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Bounded probing: at most 1 MB and 5 s of the stream.
    state->format->probesize = 1 << 20;
    state->format->max_analyze_duration = 5 * AV_TIME_BASE;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    OpeningErrors logged;
    int result = avformat_open_input(&state->format, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (result < 0) return failure(3, "is not a video FFmpeg reads: " + logged.describe(result));
    result = avformat_find_stream_info(state->format, nullptr);
    if (result < 0) return failure(3, "tells no stream information: " + logged.describe(result));
    const AVCodec* decoder = nullptr;
    state->streamIndex = av_find_best_stream(state->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (state->streamIndex < 0 || !decoder) return failure(4, "holds no video stream it can decode");
    const AVStream* stream = state->format->streams[state->streamIndex];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->width <= 0 || parameters->height <= 0 ||
        parameters->width > maximumDimension || parameters->height > maximumDimension) {
        return failure(5, "has a picture size out of bounds (" + std::to_string(parameters->width) +
                              " x " + std::to_string(parameters->height) + ")");
    }
    state->codec = avcodec_alloc_context3(decoder);
    if (!state->codec) return failure(2, "cannot be read: out of memory");
    if (avcodec_parameters_to_context(state->codec, parameters) < 0) {
        return failure(4, "holds a video stream whose parameters the decoder refuses");
    }
    // Damaged pictures are errors, never passed on; one thread keeps decoding deterministic.
    state->codec->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
    state->codec->err_recognition |= AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    state->codec->thread_count = 1;
    state->codec->max_pixels = static_cast<std::int64_t>(maximumDimension) * maximumDimension;
    state->maximumDimension = maximumDimension;
    result = avcodec_open2(state->codec, decoder, nullptr);
    if (result < 0) return failure(4, "cannot be decoded: " + describe(result));
    const std::string formatName = state->format->iformat ? state->format->iformat->name : "";
    state->framesRunToTheEnd = formatName == "yuv4mpegpipe" || formatName == "rawvideo";
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (!state->packet || !state->frame) return failure(2, "cannot be read: out of memory");
    return Value::SuccessCallValue(
        std::unique_ptr<RecordedVideoReader>(new RecordedVideoReader(std::move(state))));
}

int RecordedVideoReader::width() const { return state_->codec->width; }
int RecordedVideoReader::height() const { return state_->codec->height; }

double RecordedVideoReader::frameRate() const {
    const AVStream* stream = state_->format->streams[state_->streamIndex];
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    const double value = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    return value > 0 && value <= 1000 && std::isfinite(value) ? value : 30.0;
}

RecordedVideoReader::Result RecordedVideoReader::fail(int code, const std::string& message) {
    lastError_ = readerError(code, message);
    return Result::Failed;
}

RecordedVideoReader::Result RecordedVideoReader::readFrame(pixelbuffer::PixelBuffer& target,
                                                           CMTime* time) {
    State& s = *state_;
    int packetsWithoutPicture = 0;
    for (;;) {
        int result = avcodec_receive_frame(s.codec, s.frame);
        if (result == 0) break;
        if (result == AVERROR_EOF) {
            if (s.framesRead == 0) return fail(6, "The recorded video holds no whole picture");
            return Result::EndOfFile;
        }
        if (result != AVERROR(EAGAIN)) return fail(6, "The recorded video cannot be decoded: " + describe(result));
        if (s.drained) {
            if (s.framesRead == 0) return fail(6, "The recorded video holds no whole picture");
            return Result::EndOfFile;
        }
        if (++packetsWithoutPicture > kMaximumPacketsWithoutPicture) {
            return fail(6, "The recorded video gives no picture");
        }
        result = av_read_frame(s.format, s.packet);
        if (result == AVERROR_EOF) {
            // Raw picture streams drop a short last frame silently: bytes after the last
            // whole packet are a frame cut off.
            if (s.framesRunToTheEnd) {
                const std::int64_t size = avio_size(s.format->pb);
                if (size > 0 && s.lastPacketEnd >= 0 && size > s.lastPacketEnd) {
                    return fail(8, "The recorded video ends in the middle of a frame");
                }
            }
            s.drained = true;
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        if (result < 0) return fail(7, "The recorded video cannot be read: " + describe(result));
        if (s.packet->stream_index != s.streamIndex) {
            av_packet_unref(s.packet);
            continue;
        }
        if (s.packet->pos >= 0) s.lastPacketEnd = s.packet->pos + s.packet->size;
        if (s.packet->flags & AV_PKT_FLAG_CORRUPT) {
            av_packet_unref(s.packet);
            return fail(8, "The recorded video ends in the middle of a frame or is damaged");
        }
        result = avcodec_send_packet(s.codec, s.packet);
        av_packet_unref(s.packet);
        if (result < 0 && result != AVERROR(EAGAIN)) {
            return fail(8, "The recorded video holds a frame the decoder refuses: " + describe(result));
        }
    }
    AVFrame* frame = s.frame;
    if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags != 0) {
        av_frame_unref(frame);
        return fail(8, "The recorded video holds a damaged frame");
    }
    if (frame->width <= 0 || frame->height <= 0 || frame->width > s.maximumDimension ||
        frame->height > s.maximumDimension || frame->format < 0) {
        av_frame_unref(frame);
        return fail(5, "The recorded video holds a frame of a size out of bounds");
    }
    const int width = static_cast<int>(target.width());
    const int height = static_cast<int>(target.height());
    const bool fullRange =
        target.pixelFormatType() == pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
    if (!s.scaler || s.scalerSourceWidth != frame->width || s.scalerSourceHeight != frame->height ||
        s.scalerSourceFormat != frame->format || s.scalerWidth != width ||
        s.scalerHeight != height || s.scalerFullRange != fullRange) {
        sws_freeContext(s.scaler);
        s.scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                  width, height, AV_PIX_FMT_NV12, SWS_BICUBIC, nullptr, nullptr,
                                  nullptr);
        if (!s.scaler) {
            av_frame_unref(frame);
            return fail(9, "The recorded video's pictures cannot be converted");
        }
        const bool sourceFullRange = frame->color_range == AVCOL_RANGE_JPEG ||
                                     frame->format == AV_PIX_FMT_YUVJ420P ||
                                     frame->format == AV_PIX_FMT_YUVJ422P ||
                                     frame->format == AV_PIX_FMT_YUVJ444P;
        int* inverse = nullptr;
        int* table = nullptr;
        int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(s.scaler, &inverse, &sourceRange, &table, &destinationRange,
                                     &brightness, &contrast, &saturation) >= 0) {
            sws_setColorspaceDetails(s.scaler, inverse, sourceFullRange ? 1 : 0, table,
                                     fullRange ? 1 : 0, brightness, contrast, saturation);
        }
        s.scalerSourceWidth = frame->width;
        s.scalerSourceHeight = frame->height;
        s.scalerSourceFormat = frame->format;
        s.scalerWidth = width;
        s.scalerHeight = height;
        s.scalerFullRange = fullRange;
    }
    std::uint8_t* planes[4] = {target.baseAddressOfPlane(0), target.baseAddressOfPlane(1), nullptr,
                               nullptr};
    const int strides[4] = {static_cast<int>(target.bytesPerRowOfPlane(0)),
                            static_cast<int>(target.bytesPerRowOfPlane(1)), 0, 0};
    const int rows = sws_scale(s.scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    if (time) {
        const AVStream* stream = s.format->streams[s.streamIndex];
        const std::int64_t pts = frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE && stream->time_base.den > 0 && stream->time_base.num > 0) {
            // In microseconds, which every time base converts to without overflow in practice.
            *time = CMTimeMake(av_rescale_q(pts, stream->time_base, AVRational{1, 1000000}), 1000000);
        } else {
            *time = CMTime{};
        }
    }
    av_frame_unref(frame);
    if (rows != height) return fail(9, "The recorded video's picture was converted only in part");
    ++s.framesRead;
    return Result::Frame;
}

bool RecordedVideoReader::rewind() {
    State& s = *state_;
    if (av_seek_frame(s.format, s.streamIndex, 0, AVSEEK_FLAG_BACKWARD) >= 0 ||
        avformat_seek_file(s.format, -1, INT64_MIN, 0, 0, 0) >= 0) {
        avcodec_flush_buffers(s.codec);
        s.drained = false;
        return true;
    }
    return false;
}

}  // namespace norvaso::capture
