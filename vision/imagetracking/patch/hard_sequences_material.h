#pragma once

// The hard sequences of testdata/tracking/make_hard_sequence.py over the grey 320 x 240 copy of
// python3-skimage's motorcycle photograph, made once per build into one shared folder for every
// test program that follows them: "motorcycle.png" and a folder of frames and truth per kind, and
// the long sequence ("long": 640 frames, calm stretches between bursts of fast motion).
// Test support only.

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "testsupport/material.h"

namespace ostrel::hard_sequences {

// The kinds of the generator, in the order of the tables.
inline const char* const kKinds[] = {"fast", "blur", "lighting", "dark", "return", "roll", "tilt", "still"};
// The background each kind is made over: a photograph or the rendered house front.
inline const char* backgroundOf(const std::string& kind) {
    return kind == "lighting" || kind == "roll" ? "facade" : "grass.png";
}

inline std::optional<std::filesystem::path> hardSequencesFolder() {
    namespace material = norvaso::testing;
    const std::filesystem::path generator = material::testData("tracking/make_hard_sequence.py");
    return material::sharedMaterial(
        "patch_tracker_hard_sequences",
        {generator, material::testData("images/plane_render.py"),
         material::sourceDir() / "vision/imagetracking/patch/hard_sequences_material.h"},
        [&generator](const std::filesystem::path& dir) {
            const auto motorcycle = material::skimageImage("motorcycle_right.png");
            const auto grass = material::skimageImage("grass.png");
            if (!motorcycle || !grass) return false;
            const std::filesystem::path target = dir / "motorcycle.png";
            std::string command = "convert " + material::shellQuoted(*motorcycle) + " -resize 320x240! -colorspace Gray " +
                                  material::shellQuoted(target);
            // Two generators at a time.
            for (std::size_t k = 0; k < std::size(kKinds); ++k) {
                const std::string kind = kKinds[k];
                const std::string background =
                    std::string(backgroundOf(kind)) == "facade" ? "facade" : material::shellQuoted(*grass);
                command += std::string(k % 2 == 0 ? " && { " : " & ") + "/usr/bin/python3 " +
                           material::shellQuoted(generator) + " " + kind + " " + material::shellQuoted(target) + " " +
                           background + " " + material::shellQuoted(dir / kind) + (k % 2 == 1 ? " && wait; }" : "");
            }
            // The long sequence beside them: 640 frames, about a minute to make.
            command += " && /usr/bin/python3 " + material::shellQuoted(generator) + " long " +
                       material::shellQuoted(target) + " " + material::shellQuoted(*grass) + " " +
                       material::shellQuoted(dir / "long");
            return material::runCommand(command) == 0;
        });
}

}  // namespace ostrel::hard_sequences
