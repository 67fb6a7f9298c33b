#pragma once

// Real material for the engine's end-to-end tests: the made camera sequences of
// testdata/tracking/make_sequence.py (python3-skimage's astronaut, 320 x 240, seen by a moving
// camera over the moon photograph, true corners per frame), shared with the patch tracker's
// tests, with every frame turned into NV21 by testdata/recognition/camera_frame.sh, and one frame
// also as RGB, RGBA and grey; made once per build. Camera frames are handed to the engine with
// padded rows, as cameras do.

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "sdk/foundation/managed_camera_frame.h"
#include "testsupport/material.h"
#include "vision/base/free_image_test_user.h"
#include "vision/imagetracking/patch/made_sequence_material.h"
#include "vision/imagetracking/target_state.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/recognition/model2d.h"
#include "vision/recognition/runtime/target_entry.h"
#include "vision/service/service_material_testing.h"
#include "vision/service/target_corners.h"

namespace ostrel::testing {

inline constexpr int kSequenceWidth = 640;
inline constexpr int kSequenceHeight = 480;

// One made sequence: the NV21 bytes of each frame and the true target corners (x0 y0 .. x3 y3
// for the target's corners (0, 0), (W, 0), (W, H), (0, H)).
struct EngineSequence {
    std::vector<std::vector<unsigned char>> frames;
    std::vector<std::array<float, 8>> corners;
    std::vector<TooN::SE3<float>> poses;  // target in camera, the target on its plane z = 1
};

// A folder with "astronaut.png" (the target) and one folder per sequence kind of `kinds` with
// frame_NNN.nv21 and truth.txt; with `stillFormats` also "still.{rgb24,rgba,gray}" of the smooth
// sequence's first frame. Made once per build under `name`, from the sequences the patch
// tracker's tests share (made_sequence_material.h): only the camera frames are made here.
inline std::optional<std::filesystem::path> madeSequences(const std::string& name, const std::vector<std::string>& kinds,
                                                          bool stillFormats) {
    namespace material = norvaso::testing;
    return material::sharedMaterial(
        name,
        {material::testData("tracking/make_sequence.py"), material::testData("recognition/camera_frame.sh"),
         material::testData("recognition/make_scene.sh")},
        [&](const std::filesystem::path& out) {
            const std::string frameScript = material::shellQuoted(material::testData("recognition/camera_frame.sh"));
            std::error_code failed;
            for (const std::string& kind : kinds) {
                const std::optional<std::filesystem::path> made = madeSequenceFolder(kind);
                if (!made) return false;
                const std::filesystem::path dir = out / kind;
                std::filesystem::create_directories(dir, failed);
                std::filesystem::copy_file(*made / "frames" / "truth.txt", dir / "truth.txt", failed);
                if (!std::filesystem::exists(out / "astronaut.png"))
                    std::filesystem::copy_file(*made / "astronaut.png", out / "astronaut.png", failed);
                if (failed) return false;
                if (material::runCommand("for f in " + material::shellQuoted(*made / "frames") + "/frame_*.png; do " +
                                         "n=${f##*/}; " + frameScript + " \"$f\" 640x480 nv21 " +
                                         material::shellQuoted(dir) + "/\"${n%.png}.nv21\" || exit 1; done") != 0)
                    return false;
            }
            if (!stillFormats) return true;
            const std::optional<std::filesystem::path> smooth = madeSequenceFolder("smooth");
            if (!smooth) return false;
            const std::string first = material::shellQuoted(*smooth / "frames" / "frame_000.png");
            for (const char* format : {"rgb24", "rgba", "gray"}) {
                if (material::runCommand(frameScript + " " + first + " 640x480 " + format + " " +
                                         material::shellQuoted(out / (std::string("still.") + format))) != 0)
                    return false;
            }
            return true;
        });
}

// The four moving sequences, with the still formats.
inline std::optional<std::filesystem::path> engineSequenceMaterial() {
    static const auto folder = madeSequences("engine_sequences", {"smooth", "fast", "occlusion", "leaving"}, true);
    return folder;
}

// Only the three frames of the target face on ("still"): quick to make, for the tests that run
// where material is dear (ThreadSanitizer).
inline std::optional<std::filesystem::path> engineStillMaterial() {
    static const auto folder = madeSequences("engine_still", {"still"}, false);
    return folder;
}

inline std::vector<unsigned char> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sequence of that kind; empty when the material could not be made.
inline EngineSequence engineSequence(const std::string& kind) {
    EngineSequence sequence;
    const auto folder = kind == "still" ? engineStillMaterial() : engineSequenceMaterial();
    if (!folder) return sequence;
    std::ifstream truth(*folder / kind / "truth.txt");
    std::string line;
    while (std::getline(truth, line)) {
        std::istringstream fields(line);
        int index = 0;
        float t[3], w[3];
        fields >> index >> t[0] >> t[1] >> t[2] >> w[0] >> w[1] >> w[2];
        sequence.poses.emplace_back(TooN::SO3<float>(TooN::makeVector(w[0], w[1], w[2])),
                                    TooN::makeVector(t[0], t[1], t[2]));
        std::array<float, 8> corners{};
        for (float& c : corners) fields >> c;
        char name[32];
        std::snprintf(name, sizeof name, "frame_%03d.nv21", index);
        sequence.frames.push_back(fileBytes(*folder / kind / name));
        sequence.corners.push_back(corners);
    }
    return sequence;
}

// The target model of the sequences' photograph, named `name`, with the keypoints the run-time
// datasets detect.
inline Model2d sequenceTargetModel(const std::string& name) {
    Model2d model;
    const auto folder = engineStillMaterial();
    if (!folder) return model;
    const FreeImageUser imageLibrary;
    Image<unsigned char> image, grey;
    Image<unsigned char>::loadFromFile((*folder / "astronaut.png").string(), image);
    Image<unsigned char>::convertToGreyscale(image, grey);
    model->image = grey;
    model->width = grey.width;
    model->height = grey.height;
    model->name = name;
    buildTargetEntry(model, false);
    return model;
}

// The run-time image dataset of the sequences' target, built by the loader from the picture once
// per program (engines only read it).
inline std::shared_ptr<DatasetBase> sequenceTargetDataset() {
    static const std::shared_ptr<DatasetBase> dataset = []() -> std::shared_ptr<DatasetBase> {
        const auto folder = engineStillMaterial();
        if (!folder) return nullptr;
        // The loader opens files only below its load roots.
        const DatasetFileSettings settings = datasetFileSettings();
        setDatasetFileSettings({settings.saveFolder, {folder->string()}});
        std::shared_ptr<DatasetBase> built;
        const bool good = FalvinIrResourceLoader::createNVCFromFile((*folder / "astronaut.png").string(), built);
        setDatasetFileSettings(settings);
        return good ? built : nullptr;
    }();
    return dataset;
}

// Camera frames over a copy of packed pixels with each row padded to `rowStride` bytes: the
// frame and its pixels, kept together.
struct PaddedFrame {
    std::vector<unsigned char> pixels;
    std::unique_ptr<norvaso::sdk::ManagedCameraFrame> frame;
};

// `packed`: bytesPerPixel bytes per pixel for the first plane; NV21 also has its chroma plane.
inline PaddedFrame paddedFrame(const std::vector<unsigned char>& packed, norvaso::sdk::ColorSpace colorSpace,
                               int bytesPerPixel, int padding, long id,
                               const norvaso::sdk::Matrix4* pose = nullptr) {
    const int width = kSequenceWidth, height = kSequenceHeight;
    const int row = width * bytesPerPixel, stride = row + padding;
    const bool nv21 = colorSpace == norvaso::sdk::ColorSpace::YUV_420_NV21;
    const int rows = nv21 ? height + height / 2 : height;
    PaddedFrame out;
    out.pixels.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows), 0x5A);
    for (int y = 0; y < rows && static_cast<std::size_t>((y + 1) * row) <= packed.size(); ++y)
        std::copy_n(packed.begin() + y * row, row, out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * stride);
    std::vector<norvaso::sdk::CameraFramePlane> planes{
        norvaso::sdk::CameraFramePlane(out.pixels.data(), static_cast<unsigned>(stride * height), bytesPerPixel, stride)};
    if (nv21) {
        planes.emplace_back(out.pixels.data() + static_cast<std::ptrdiff_t>(stride) * height,
                            static_cast<unsigned>(stride * height / 2), 2, stride);
    }
    const norvaso::sdk::ColorCameraFrameMetadata metadata(60.0f, {width, height}, norvaso::sdk::CameraPosition::Back,
                                                          colorSpace, 1);
    out.frame = pose ? std::make_unique<norvaso::sdk::ManagedCameraFrame>(
                           norvaso::sdk::CameraFrame(id, id * 1000, metadata, planes, *pose))
                     : std::make_unique<norvaso::sdk::ManagedCameraFrame>(
                           norvaso::sdk::CameraFrame(id, id * 1000, metadata, planes));
    return out;
}

// The true corners against those of a flat target's state (camera matrix times target matrix
// is the reported pose): root mean square distance in pixels.
inline double stateCornerError(const TargetState& state, const CameraModel_<float>& camera,
                               const std::array<float, 8>& truth) {
    const std::array<TooN::Vector<2, float>, 4> corners = flatTargetCorners(state, camera);
    double sum = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        const double dx = corners[k][0] - truth[2 * k];
        const double dy = corners[k][1] - truth[2 * k + 1];
        sum += dx * dx + dy * dy;
    }
    return std::sqrt(sum / 4.0);
}

}  // namespace ostrel::testing
