// Video clips made at test time by ffmpeg from python3-skimage photographs, and ffmpeg's own
// BGRA decode of them as the oracle of picture bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/material.h"

namespace norvaso::media::testing {

// `frames` frames of the astronaut photograph scaled to `width` x `height`, sliding two pixels
// right and down each frame (back every fourth), at `rate` frames per second. H.264 in
// Matroska; an odd width is kept in 4:4:4.
inline std::filesystem::path makePhotographClip(const std::filesystem::path& folder, int width,
                                                int height, int frames, int rate,
                                                const std::string& name = "") {
    const auto photograph = norvaso::testing::skimageImage("astronaut.png");
    EXPECT_TRUE(photograph.has_value()) << "python3-skimage's astronaut.png is missing";
    if (!photograph) return {};
    const auto path = folder / (name.empty() ? "clip_" + std::to_string(width) + "x" +
                                                   std::to_string(height) + "_" +
                                                   std::to_string(frames) + ".mkv"
                                             : name);
    const std::string format = width % 2 || height % 2 ? "yuv444p" : "yuv420p";
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -loop 1 -framerate " + std::to_string(rate) + " -i " +
        norvaso::testing::shellQuoted(*photograph) + " -vf \"scale=" + std::to_string(width + 8) +
        ":" + std::to_string(height + 8) + ",crop=" + std::to_string(width) + ":" +
        std::to_string(height) + ":x='mod(2*n,8)':y='mod(2*n,8)',format=" + format + "\" -frames:v " +
        std::to_string(frames) + " -c:v libx264 -preset ultrafast -bf 0 " +
        norvaso::testing::shellQuoted(path);
    EXPECT_EQ(norvaso::testing::runCommand(command), 0) << command;
    return path;
}

// ffmpeg's BGRA pictures of `clip`, each width * height * 4 bytes.
inline std::vector<std::vector<std::uint8_t>> ffmpegBgraFrames(const std::filesystem::path& clip,
                                                               int width, int height) {
    const auto raw = clip.parent_path() / (clip.filename().string() + ".bgra");
    const std::string command = "ffmpeg -nostdin -loglevel error -y -i " +
                                norvaso::testing::shellQuoted(clip) +
                                " -pix_fmt bgra -f rawvideo " + norvaso::testing::shellQuoted(raw);
    EXPECT_EQ(norvaso::testing::runCommand(command), 0) << command;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 4;
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        frames.emplace_back(bytes.begin() + static_cast<long>(at),
                            bytes.begin() + static_cast<long>(at + frameBytes));
    }
    return frames;
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

// The picture bytes of a BGRA buffer without its row padding.
template <typename Buffer>
std::vector<std::uint8_t> unpadded(const Buffer& buffer) {
    std::vector<std::uint8_t> out;
    const std::size_t row = buffer.width() * 4;
    for (std::size_t y = 0; y < buffer.height(); ++y) {
        const std::uint8_t* at = buffer.baseAddressOfPlane(0) + y * buffer.bytesPerRowOfPlane(0);
        out.insert(out.end(), at, at + row);
    }
    return out;
}

}  // namespace norvaso::media::testing
