#pragma once

// Real models converted into bundles once per build, for the tests that read them.

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

#include "engine3d/testing/assimp_converter.h"
#include "engine3d/testing/bundle_writer.h"
#include "testsupport/material.h"

namespace gameplay::testkit {

// The bundle converted from assimpTestModel(relative), made once per build and shared by every
// test process (the file "model.gpb" in a folder of its own); nothing when it cannot be made.
inline std::optional<std::string> convertedTestModel(const std::string& relative) {
    std::string name = "engine3d_bundle_";
    for (char c : relative) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    const std::filesystem::path source = norvaso::testing::sourceDir() / "engine3d" / "testing";
    const auto folder = norvaso::testing::sharedMaterial(
        name, {source / "assimp_converter.cpp", source / "bundle_writer.cpp"},
        [&relative](const std::filesystem::path& out) {
            const std::optional<GpbFile> file = convertWithAssimp(assimpTestModel(relative));
            return file && writeFile((out / "model.gpb").string(), writeGpb(*file).bytes);
        });
    if (!folder) return std::nullopt;
    return (*folder / "model.gpb").string();
}

}  // namespace gameplay::testkit
