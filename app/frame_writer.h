#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gpu/rgba_image.h"
#include "sdk/foundation/error.h"

// Writes the headless host's frames as PNG files, one a display frame.
//
// At libpng's default compression a 320 x 568 frame took about 40 ms, most of a frame's time
// and more than the engine's own work: frames are compressed at zlib's fastest level with the
// "up" filter alone (the same pixels in a file about a tenth larger, written in about a seventh
// of the time), into a buffer kept from frame to frame, and each file is written in one piece.
//
// submit() hands a frame to a thread of the writer's own, which writes the frames in the order
// they came; the host composes the next frame meanwhile. At most `maxWaiting` frames wait (a
// submit beyond that waits for the thread), and their pixel buffers are used again for later
// frames. After a frame could not be written nothing more is written: the host stops there.
class NVFrameWriter {
  public:
    explicit NVFrameWriter(std::size_t maxWaiting = 3);
    ~NVFrameWriter();  // writes what waits, then ends the thread
    NVFrameWriter(const NVFrameWriter&) = delete;
    NVFrameWriter& operator=(const NVFrameWriter&) = delete;

    // Writes `image` as an 8-bit RGBA PNG at `path` at once, replacing a file there. Fails with
    // the GPU layer's PngWrite error (as norvaso::gpu::writePng does) when the image is empty,
    // its pixels do not match its size, or the file cannot be written. Not to be mixed with
    // submit() on the same writer.
    norvaso::sdk::CallStatus write(const norvaso::gpu::RgbaImage& image, const std::string& path);

    // Queues a copy of `image` to be written at `path` after the frames queued before it.
    // False, with nothing queued, once a frame has failed.
    bool submit(const norvaso::gpu::RgbaImage& image, const std::string& path);

    // Waits until every queued frame is written or one has failed.
    void finish();

    // Frames written by submit() so far.
    long written() const;

    // The first frame that could not be written: its path and the error.
    struct Failure {
        std::string path;
        norvaso::sdk::Error error;
    };
    std::optional<Failure> failure() const;

    // Encodes `image` (of the size its pixels hold) into encoded(); false with the reason when
    // libpng refuses it. Like write(), not to be mixed with submit().
    bool encode(const norvaso::gpu::RgbaImage& image, std::string& problem);
    const std::vector<std::uint8_t>& encoded() const { return encoded_; }

  private:
    struct Frame {
        norvaso::gpu::RgbaImage image;
        std::string path;
    };
    void run();

    const std::size_t maxWaiting_;
    std::vector<std::uint8_t> encoded_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Frame> waiting_;       // oldest first
    std::vector<std::vector<std::uint8_t>> spare_;  // pixel buffers of frames written
    bool writing_ = false;            // the thread holds a frame
    bool ending_ = false;
    long written_ = 0;
    std::optional<Failure> failure_;
    std::thread thread_;              // started by the first submit
};
