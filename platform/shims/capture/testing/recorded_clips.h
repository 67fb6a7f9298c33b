// Recorded videos made at test time by ffmpeg, and ffmpeg's own NV12 conversion of them as the
// oracle of plane bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/material.h"

namespace norvaso::capture_testing {

// A clip of an ffmpeg test source ("testsrc2", "smptehdbars") of `frames` frames at `rate`,
// H.264 in Matroska, 4:2:0. Empty path (and a test failure) when ffmpeg fails.
inline std::filesystem::path makeSourceClip(const std::filesystem::path& folder, const std::string& source,
                                            int width, int height, int frames, int rate,
                                            const std::string& extension = "mkv") {
    const auto path = folder / (source + "_" + std::to_string(width) + "x" + std::to_string(height) + "_" +
                                std::to_string(frames) + "." + extension);
    const std::string codec = extension == "y4m" ? "" : " -c:v libx264 -preset ultrafast -bf 0";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i " + source + "=size=" +
                                std::to_string(width) + "x" + std::to_string(height) + ":rate=" +
                                std::to_string(rate) + " -frames:v " + std::to_string(frames) +
                                " -pix_fmt yuv420p" + codec + " " + testing::shellQuoted(path);
    EXPECT_EQ(testing::runCommand(command), 0) << command;
    return path;
}

// A photograph of python3-skimage moving across a `width` x `height` frame, about three
// pixels right and two down per frame.
inline std::filesystem::path makeMovingPhotographClip(const std::filesystem::path& folder, int width,
                                                      int height, int frames, int rate) {
    const auto photograph = testing::skimageImage("astronaut.png");
    EXPECT_TRUE(photograph.has_value()) << "python3-skimage's astronaut.png is missing";
    if (!photograph) return {};
    const auto path = folder / ("moving_" + std::to_string(frames) + ".mkv");
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -loop 1 -framerate " + std::to_string(rate) + " -i " +
        testing::shellQuoted(*photograph) + " -vf \"crop=" + std::to_string(width) + ":" +
        std::to_string(height) + ":x='3*n':y='2*n',format=yuv420p\" -frames:v " + std::to_string(frames) +
        " -c:v libx264 -preset ultrafast -bf 0 " + testing::shellQuoted(path);
    EXPECT_EQ(testing::runCommand(command), 0) << command;
    return path;
}

// ffmpeg's NV12 frames of `clip` at `width` x `height`, each width * height luma bytes then
// the interleaved chroma rows ((width + 1) / 2 pairs, (height + 1) / 2 rows).
inline std::vector<std::vector<std::uint8_t>> ffmpegNv12Frames(const std::filesystem::path& clip, int width,
                                                               int height) {
    const auto raw = clip.parent_path() / (clip.stem().string() + "_" + std::to_string(width) + ".nv12");
    const std::string command = "ffmpeg -nostdin -loglevel error -y -i " + testing::shellQuoted(clip) +
                                " -vf scale=" + std::to_string(width) + ":" + std::to_string(height) +
                                " -pix_fmt nv12 -f rawvideo " + testing::shellQuoted(raw);
    EXPECT_EQ(testing::runCommand(command), 0) << command;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height +
                                   static_cast<std::size_t>((width + 1) / 2) * 2 * ((height + 1) / 2);
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        frames.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + frameBytes));
    }
    return frames;
}

}  // namespace norvaso::capture_testing
