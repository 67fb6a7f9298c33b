#pragma once

// The example's camera material, made by the project's test material generators from
// photographs nobody on the project took (python3-skimage's data folder) and kept in the build
// folder, so only the first run pays for it (POV-Ray takes a minute or two for the floor):
// - a photograph that slides out of a camera's view (testdata/tracking/make_sequence.py
//   leaving, ImageMagick), with the true corners of every frame;
// - a textured floor with a box on it seen by a camera moving along a known path
//   (testdata/plugins/render_floor.py, POV-Ray), with the true camera rotations;
// - a second photograph as a cloud recognition server knows it: the collection stream of one
//   target, and a camera frame showing it.
// Every frame is 640 x 480 grey, camera of 60 degrees horizontal field of view.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace example {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr float kFieldOfView = 60.0f;

using Corners = std::array<std::array<float, 2>, 4>;

// One grey camera picture of kFrameWidth x kFrameHeight.
using Picture = std::vector<unsigned char>;

struct LeavingSequence {
    std::filesystem::path target;  // the photograph as the image tracker's resource names it
    std::vector<Picture> frames;
    std::vector<Corners> truth;  // the target's corners (0, 0), (W, 0), (W, H), (0, H) per frame
};

struct FloorSequence {
    std::vector<Picture> frames;
    // The camera's rotation from the floor's frame (x right, y forward, z up), column-major
    // 4 x 4, as a device's motion sensors report the device's orientation.
    std::vector<std::array<float, 16>> cameraFromFloor;
};

struct CloudMaterial {
    std::string targetName;
    std::filesystem::path collectionStream;  // what a recognition answer's "NVC" part carries
    Picture frame;
    // The target's pose in `frame` as a recognition answer's "Pose" part gives it: rotation
    // rows and translation, row by row, of the picture on the plane z = 1 of its own frame,
    // centred, its longer side 1 (camera: x right, y down, z forward).
    std::string pose;
};

class ExampleMaterial {
public:
    // `buildFolder`: where the material is kept; `sourceFolder`: the repository (generators).
    ExampleMaterial(std::filesystem::path buildFolder, std::filesystem::path sourceFolder);

    // Each is made on the first call of the build (or when its generator changed) and read
    // back; none when a generator or a photograph is missing, with the reason in `error()`.
    std::optional<LeavingSequence> leavingSequence();
    std::optional<FloorSequence> floorSequence();
    std::optional<CloudMaterial> cloudMaterial();

    const std::string& error() const { return error_; }
    // The folder whose files the example's resources may name.
    std::filesystem::path contentFolder() const { return folder_ / "content"; }

private:
    bool fail(const std::string& reason);

    std::filesystem::path folder_;
    std::filesystem::path source_;
    std::string error_;
};

// The grey picture of a PNG file, or an empty one when it is not kFrameWidth x kFrameHeight.
Picture readPicture(const std::filesystem::path& png);

// The NV21 bytes a camera hands over for a grey picture: its luma, then neutral chroma.
std::vector<unsigned char> nv21Of(const Picture& picture);

}  // namespace example
