// Any bytes as a sound or a video file: the sound decoder either decodes them or answers with an
// error text; the player stand-in either refuses them when it loads their tracks (with its
// platform error), or hands out whole BGRA pictures for at most 30 frames and then ends or
// refuses a damaged one with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/shims/media/audio_player.h"
#include "platform/shims/media/video_player.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace norvaso::media;
    std::vector<std::uint8_t> bytes(data, data + size);
    DecodedAudio audio;
    std::string error;
    // A bound that keeps each input quick.
    const bool decoded = decodeAudio(bytes, audio, error, 48000 * 4);
    check(decoded || !error.empty());  // every refusal says why
    if (decoded) {
        check(audio.frames() != 0 &&
              audio.samples.size() % static_cast<std::size_t>(audio.channels) == 0);
    } else {
        check(audio.frames() == 0);  // no partial sound
    }

    // The same bytes as a video, fetched as a web video would be.
    auto asset = URLAsset::create("http://fuzz.invalid/input.mp4",
                                  [&](const std::string&, std::vector<std::uint8_t>& out,
                                      std::string&) {
                                      out = bytes;
                                      return true;
                                  });
    if (asset->loadTracks() != KeyValueStatus::Loaded) {
        std::string reason;
        asset->statusOfTracks(&reason);
        check(!reason.empty());
        check(asset->errorCode() == -11828 || asset->errorCode() == -1100);
        return 0;
    }
    check(asset->duration() > 0);
    const auto video = asset->tracksWithMediaType(AVMediaTypeVideo);
    // No pictures, or too many pixels: the drawable refuses these before decoding.
    if (video.empty() ||
        static_cast<std::int64_t>(video[0].naturalWidth) * video[0].naturalHeight > 1843200) {
        return 0;
    }
    auto reader = VideoFrameReader::open(bytes, error);
    if (!reader) {
        check(!error.empty());
        return 0;
    }
    for (int frame = 0; frame < 30; ++frame) {
        auto picture = reader->next(true, error);
        if (!picture) break;  // the end, or a damaged picture refused whole
        check(picture->pixelFormatType() == norvaso::pixelbuffer::kCVPixelFormatType_32BGRA);
        check(picture->width() > 0 && picture->height() > 0 &&
              picture->width() <= URLAsset::kMaximumDimension &&
              picture->height() <= URLAsset::kMaximumDimension);
    }
    return 0;
}
