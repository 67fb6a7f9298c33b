#pragma once

// The made camera sequences of testdata/tracking/make_sequence.py (python3-skimage's astronaut at
// 320 x 240 seen by a moving camera over the moon photograph), made once per build and shared by
// every test program that follows them: the patch tracker's tests read the frames as they are,
// the engine service's tests turn them into camera frames. Each sequence took about ten seconds
// of CPU to make.

#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/material.h"

namespace ostrel::testing {

// A folder with "astronaut.png" (the target, 320 x 240) and "frames/" (frame_NNN.png and
// truth.txt as the generator writes them) for a sequence kind of the generator ("smooth", "fast",
// "occlusion", "leaving", ...); nothing when it cannot be made (ImageMagick, python3-skimage).
inline std::optional<std::filesystem::path> madeSequenceFolder(const std::string& kind) {
    namespace material = norvaso::testing;
    const std::filesystem::path generator = material::testData("tracking/make_sequence.py");
    return material::sharedMaterial("patch_sequence_" + kind, {generator}, [&](const std::filesystem::path& dir) {
        const auto astronaut = material::skimageImage("astronaut.png");
        const auto moon = material::skimageImage("moon.png");
        const auto coffee = material::skimageImage("coffee.png");
        if (!astronaut || !moon || (kind == "occlusion" && !coffee)) return false;
        const std::filesystem::path target = dir / "astronaut.png";
        if (material::runCommand("convert " + material::shellQuoted(*astronaut) + " -resize 320x240! " +
                                 material::shellQuoted(target)) != 0)
            return false;
        std::string command = "/usr/bin/python3 " + material::shellQuoted(generator) + " " + kind + " " +
                              material::shellQuoted(target) + " " + material::shellQuoted(*moon) + " " +
                              material::shellQuoted(dir / "frames");
        if (kind == "occlusion") command += " " + material::shellQuoted(*coffee);
        return material::runCommand(command) == 0;
    });
}

}  // namespace ostrel::testing
