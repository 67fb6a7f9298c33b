#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/shims/capture/media_time.h"
#include "platform/shims/pixelbuffer/pixel_buffer.h"
#include "sdk/foundation/error.h"

namespace norvaso::capture {

// Reads the frames of a recorded video (any container and codec FFmpeg knows) and converts
// each into a bi-planar 4:2:0 pixel buffer of a size chosen by the reader; a picture of
// another size is scaled (bicubic, as FFmpeg's own tools do).
//
// Untrusted input: only regular files are opened (never a folder or FIFO, never blocking),
// no other file or network source is followed, the frame size is bounded, and reading stops
// with an error at the first packet or frame the decoder reports damaged, so no partial picture
// is ever returned.
//
// Threads: one thread at a time.
class RecordedVideoReader {
  public:
    static constexpr const char* kErrorDomain = "com.norvaso.platform.recorded_video";
    static constexpr int kMaximumDimension = 8192;
    // Packets read without a picture before the reader gives up (a stream with no decodable
    // video).
    static constexpr int kMaximumPacketsWithoutPicture = 512;

    enum class Result { Frame, EndOfFile, Failed };

    ~RecordedVideoReader();
    RecordedVideoReader(const RecordedVideoReader&) = delete;
    RecordedVideoReader& operator=(const RecordedVideoReader&) = delete;

    static sdk::CallValue<std::unique_ptr<RecordedVideoReader>> open(const std::string& path);
    // For tests and fuzzing; `maximumDimension` bounds the picture size below the default.
    static sdk::CallValue<std::unique_ptr<RecordedVideoReader>> openBytes(
        std::vector<std::uint8_t> bytes, int maximumDimension = kMaximumDimension);

    int width() const;
    int height() const;
    // Frames per second of the video stream (its average, else its time base's guess; 30 when
    // the file tells none).
    double frameRate() const;

    // Decodes the next picture into `target` (any size; the format decides the range: '420v'
    // video range, '420f' full range) and its presentation time into `time`. On Failed the
    // reason is in lastError() and the target may be partly written: it must not be passed on.
    Result readFrame(pixelbuffer::PixelBuffer& target, CMTime* time);
    // Back to the first frame (for looping). False when the file cannot seek: then it is
    // opened again.
    bool rewind();
    const sdk::Error& lastError() const { return lastError_; }

  private:
    struct State;
    explicit RecordedVideoReader(std::unique_ptr<State> state);
    static sdk::CallValue<std::unique_ptr<RecordedVideoReader>> openState(std::unique_ptr<State> state,
                                                                          int maximumDimension);
    Result fail(int code, const std::string& message);

    std::unique_ptr<State> state_;
    sdk::Error lastError_;
};

}  // namespace norvaso::capture
