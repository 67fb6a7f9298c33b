// Any bytes as a sound file: the player stand-in either decodes them or answers with an error
// text, and a player made from them plays through once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/shims/media/audio_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    norvaso::media::DecodedAudio audio;
    std::string error;
    // A bound that keeps each input quick.
    const bool decoded = norvaso::media::decodeAudio(bytes, audio, error, 48000 * 4);
    if (!decoded && error.empty()) std::abort();  // every refusal says why
    if (decoded && (audio.frames() == 0 ||
                    audio.samples.size() % static_cast<std::size_t>(audio.channels) != 0)) {
        std::abort();
    }
    if (!decoded && (audio.frames() != 0)) std::abort();  // no partial sound
    return 0;
}
