// Any bytes as the recorded video a capture session plays: opened and decoded for at most 30
// frames into pixel buffers of the file's size and of an odd size of its own, pictures bounded
// to 512 pixels a side so the decoding stays small. Fuzzes how the reader uses FFmpeg (sizes,
// strides, odd widths, streams without video), not FFmpeg itself.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/shims/capture/recorded_video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using norvaso::capture::RecordedVideoReader;
    namespace pixelbuffer = norvaso::pixelbuffer;
    av_log_set_level(AV_LOG_QUIET);
    auto opened = RecordedVideoReader::openBytes(std::vector<std::uint8_t>(data, data + size), 512);
    if (!opened.isSuccess()) return 0;
    RecordedVideoReader& reader = *opened.value;
    auto own = pixelbuffer::PixelBuffer::create(pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                                static_cast<std::size_t>(reader.width()),
                                                static_cast<std::size_t>(reader.height()));
    const std::size_t oddWidth = 1 + 2 * (size > 0 ? data[0] % 40 : 3);
    auto odd = pixelbuffer::PixelBuffer::create(pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                                                oddWidth, 7);
    if (!own || !odd) __builtin_trap();  // the reader's size is bounded and never empty
    for (int frame = 0; frame < 30; ++frame) {
        norvaso::capture::CMTime time;
        if (reader.readFrame(frame % 2 ? *odd : *own, &time) != RecordedVideoReader::Result::Frame) break;
    }
    return 0;
}
