#pragma once

// The model archives of the scene engine's model tests, made once per build from real models
// (assimp's test models converted into bundles) by testdata/scene/models/make_archives.py.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine3d/testing/converted_models.h"
#include "render/scene/model_folder_testing.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core::testing {

// The folder of archives; with `large`, also "large.nv3" (192 MiB of zeros behind a model);
// with `bench`, also "bench.nv3" (the skinned model beside 48 MiB of random bytes). Throws when
// they cannot be made: the tests never skip their material.
inline std::filesystem::path modelArchives(bool large = false, bool bench = false) {
    const auto skinned = sdk_render_core::testing::skinnedModelFolder();
    const auto box = gameplay::testkit::convertedTestModel("OBJ/box.obj");
    if (!skinned || !box) {
        throw std::runtime_error("the converted test models could not be made");
    }
    const std::filesystem::path script =
        norvaso::testing::sourceDir() / "testdata/scene/models/make_archives.py";
    const auto folder = norvaso::testing::sharedMaterial(
        bench ? "scene_model_archives_bench" : large ? "scene_model_archives_large" : "scene_model_archives",
        {script, *skinned / "model" / "model.gpb", *box},
        [&](const std::filesystem::path& out) {
            return norvaso::testing::runCommand(
                       "python3 " + norvaso::testing::shellQuoted(script) + " " +
                       norvaso::testing::shellQuoted(*skinned) + " " +
                       norvaso::testing::shellQuoted(*box) + " " +
                       norvaso::testing::shellQuoted(out) + (large ? " --large" : "") +
                       (bench ? " --bench" : "")) == 0;
        });
    if (!folder) {
        throw std::runtime_error("the model archives could not be made");
    }
    return *folder;
}

// A file of Go's zip reader tests (Debian's golang-1.19-src): archives that are not zip
// files, hold links, duplicate folders, zip64 records, trailing junk.
inline std::filesystem::path goZipTestFile(const std::string& name) {
    const std::filesystem::path path =
        std::filesystem::path("/usr/share/go-1.19/src/archive/zip/testdata") / name;
    if (!std::filesystem::exists(path)) {
        throw std::runtime_error("missing " + path.string() + " (golang-1.19-src)");
    }
    return path;
}

}  // namespace norvaso::sdk_core::testing
