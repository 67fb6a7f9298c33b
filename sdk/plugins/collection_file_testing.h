#pragma once

// A real target collection for the tests of collection resources and cloud recognition: what
// the project's collection writer makes for one target, "cameraman", from python3-skimage's
// camera.png, as a collection file ("cameraman.nvc") and as the "NVC" part of a cloud
// recognition answer carries it: the same content without the compression ("cameraman.tar").

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/material.h"
#include "vision/base/free_image_test_user.h"
#include "vision/base/image_test_material.h"
#include "vision/recognition/classification/target_collection_testing.h"
#include "vision/recognition/lzma_stream.h"
#include "vision/recognition/nvc_serialization.h"

namespace norvaso::collection_testing {

// Made once per build (feature extraction under the sanitizers takes seconds, and every test
// runs in a process of its own); nothing when camera.png is missing or the writer failed.
inline std::optional<std::filesystem::path> cameramanCollectionFolder() {
    return testing::sharedMaterial(
        "cameraman_collection", {testing::sourceDir() / "sdk" / "plugins" / "collection_file_testing.h"},
        [](const std::filesystem::path& into) {
            // Whichever test program makes the file first needs the image library for it.
            const ostrel::testing::FreeImageUser imageLibrary;
            const auto photo = ostrel::testing::skimagePng("camera.png", true);
            if (!photo || photo->width == 0) return false;
            std::string error;
            const auto collection =
                ostrel::testing::buildTargetCollection(ostrel::CCfg(), {{"cameraman", *photo, 240}}, error);
            if (!collection) {
                ADD_FAILURE() << error;
                return false;
            }
            std::ofstream bare(into / "cameraman.tar", std::ios::binary);
            bare << *collection;
            ostrel::olzmastream out((into / "cameraman.nvc").string().c_str(), std::ios::binary);
            out.stream() << *collection;
            return static_cast<bool>(out.stream()) && static_cast<bool>(bare);
        });
}

inline std::optional<std::filesystem::path> cameramanCollectionFile() {
    const auto folder = cameramanCollectionFolder();
    if (!folder) return std::nullopt;
    return *folder / "cameraman.nvc";
}

// What a cloud recognition server streams of the same collection.
inline std::optional<std::filesystem::path> cameramanCloudStreamFile() {
    const auto folder = cameramanCollectionFolder();
    if (!folder) return std::nullopt;
    return *folder / "cameraman.tar";
}

}  // namespace norvaso::collection_testing
