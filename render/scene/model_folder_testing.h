#pragma once

// The real model folder of the scene renderer's tests.

#include <filesystem>
#include <optional>
#include <vector>

#include "engine3d/testing/converted_models.h"
#include "testsupport/material.h"

namespace norvaso::sdk_render_core::testing {

// A model folder as the scene engine unpacks a model archive: "model/" holds the real skinned
// model converted from assimp's test models, with its material, scene and animation texts (the
// clip "bend"). Made once per build and shared.
inline std::optional<std::filesystem::path> skinnedModelFolder() {
    const std::filesystem::path source = norvaso::testing::testData("engine3d/model_folder");
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(source)) inputs.push_back(entry.path());
    const std::filesystem::path converter = norvaso::testing::sourceDir() / "engine3d" / "testing";
    inputs.push_back(converter / "assimp_converter.cpp");
    inputs.push_back(converter / "bundle_writer.cpp");
    return norvaso::testing::sharedMaterial("render_scene_model_folder", inputs, [&](const std::filesystem::path& out) {
        const std::filesystem::path model = out / "model";
        std::filesystem::create_directories(model);
        const std::optional<gameplay::testkit::GpbFile> file =
            gameplay::testkit::convertWithAssimp(gameplay::testkit::assimpTestModel("FBX/animation_with_skeleton.fbx"));
        return file && gameplay::testkit::writeFile((model / "model.gpb").string(), gameplay::testkit::writeGpb(*file).bytes) &&
               norvaso::testing::runCommand(norvaso::testing::shellQuoted(source / "make_model_folder.sh") + " " +
                                            norvaso::testing::shellQuoted(model)) == 0;
    });
}

}  // namespace norvaso::sdk_render_core::testing
