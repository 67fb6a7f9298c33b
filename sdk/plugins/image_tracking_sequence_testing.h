#pragma once

// What the tests that follow a made camera sequence share: where a tracked target's model-view
// matrix puts the target's corners, the sequence's frames as a camera hands them over, and the
// target collections the project's writer makes of the sequence's photograph.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/vector3.h"
#include "testsupport/material.h"
#include "vision/imagetracking/patch/patch_tracking_testing.h"
#include "vision/recognition/classification/target_collection_testing.h"
#include "vision/recognition/lzma_stream.h"
#include "vision/recognition/nvc_serialization.h"

namespace norvaso::universal_sdk::testing {

// Largest distance, in pixels, between the target's corners projected with the SDK model-view
// matrix (camera-to-surface angle 0, back camera) and `seen`, the corners in the frame.
inline double cornerDistance(const sdk::Matrix4& modelView, const std::vector<TooN::Vector<2, float>>& seen,
                             int width, int height) {
    const ostrel::CameraModel_<float> camera = ostrel::testing::camera640();
    const float longer = static_cast<float>(std::max(width, height));
    const float corners[4][2] = {
        {0.0f, 0.0f}, {float(width), 0.0f}, {float(width), float(height)}, {0.0f, float(height)}};
    double worst = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        // The corner in the SDK's target coordinates: centred, the longer side 1, in the x-z
        // plane with the image's rows running along +z (the tracker reports the target in its
        // x-y plane with y up, and the SDK's model takes (x, y, z) to (x, z, -y)).
        const float x = (corners[k][0] - 0.5f * float(width)) / longer;
        const float z = (corners[k][1] - 0.5f * float(height)) / longer;
        sdk::Vector3 point(x, 0.0f, z);
        point.apply(modelView);
        // The SDK's camera looks down -z with y up.
        TooN::Vector<2, float> pixel;
        camera.projectPt(TooN::makeVector(point.x / -point.z, -point.y / -point.z), pixel);
        const TooN::Vector<2, float> d = pixel - seen[k];
        worst = std::max(worst, std::sqrt(double(d * d)));
    }
    return worst;
}

// A frame of a sequence as a camera hands it over: NV21, the picture's grey as luma and
// neutral chroma. The bytes must outlive every CameraFrame made of them.
struct Nv21Picture {
    std::vector<unsigned char> bytes;
    int width = 0, height = 0;

    explicit Nv21Picture(const std::string& png) {
        const ostrel::Image<unsigned char> grey = ostrel::testing::greyImage(png);
        width = grey.width;
        height = grey.height;
        bytes.assign(static_cast<std::size_t>(width) * height * 3 / 2, 128);
        for (int y = 0; y < height; ++y)
            std::copy_n(grey.ptr(0, y), width, bytes.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    sdk::CameraFrame frame(long id) const {
        const auto luma = static_cast<unsigned>(width * height);
        return sdk::CameraFrame(
            id, id * 33'333'333LL, ostrel::testing::metadata640(),
            {sdk::CameraFramePlane(bytes.data(), luma, 1, width),
             sdk::CameraFramePlane(bytes.data() + luma, luma / 2, 2, width)});
    }
};

// Collections of the photograph the made sequences show (320 x 240), written by the project's
// writer: "astronaut.nvc" as a collection file holds it (target "astronaut"), "cloud.tar" as a
// cloud recognition answer streams a collection, the bare layout without the compression
// (target "cloud astronaut"), and "damaged.nvc", the first half of the collection file.
struct SequenceCollections {
    std::filesystem::path folder, collection, cloudStream, damaged;
};

inline std::optional<SequenceCollections> sequenceCollections(const std::string& photograph) {
    const auto folder = norvaso::testing::sharedMaterial(
        "sequence_collections",
        {norvaso::testing::sourceDir() / "sdk" / "plugins" / "image_tracking_sequence_testing.h", photograph},
        [&photograph](const std::filesystem::path& into) {
            const ostrel::Image<unsigned char> grey = ostrel::testing::greyImage(photograph);
            std::string error;
            for (const char* name : {"astronaut", "cloud astronaut"}) {
                const auto built = ostrel::testing::buildTargetCollection(ostrel::CCfg(), {{name, grey, 240}}, error);
                if (!built) {
                    ADD_FAILURE() << error;
                    return false;
                }
                if (std::string(name) == "astronaut") {
                    ostrel::olzmastream out((into / "astronaut.nvc").string().c_str(), std::ios::binary);
                    out.stream() << *built;
                    if (!out.stream()) return false;
                } else {
                    std::ofstream out(into / "cloud.tar", std::ios::binary);
                    out << *built;
                    if (!out) return false;
                }
            }
            std::ifstream in(into / "astronaut.nvc", std::ios::binary);
            const std::string whole((std::istreambuf_iterator<char>(in)), {});
            std::ofstream damaged(into / "damaged.nvc", std::ios::binary);
            damaged.write(whole.data(), static_cast<std::streamsize>(whole.size() / 2));
            return whole.size() > 1000 && static_cast<bool>(damaged);
        });
    if (!folder) return std::nullopt;
    return SequenceCollections{*folder, *folder / "astronaut.nvc", *folder / "cloud.tar", *folder / "damaged.nvc"};
}

}  // namespace norvaso::universal_sdk::testing
