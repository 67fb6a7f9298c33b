#pragma once

// Training views of an object for the object network: from a textured model (a Wavefront OBJ
// file) it samples camera poses around the object, picks eight characteristic surface points,
// projects them, the corners of the model's bounding box and the centre of its bounding sphere
// into every view, and writes everything to one JSON file.
//
// Constructing the generator does the whole job; status() tells how it ended. The poses come from
// the process-wide random engine (see PoseSampler): seed it for a reproducible file.
//
// Threads: one generator runs on its caller's thread; generators on several threads at once
// interleave their draws from the shared random engine.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/foundation/error.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/objecttracking/mesh.h"

namespace ostrel {

class NorvanetDataGenerator {
public:
    static constexpr const char* kErrorDomain = "com.norvaso.vision.norvanet_data_generator";
    enum ErrorCode : int {
        kModelNotLoaded = 1,   // the OBJ file gave no mesh
        kOutputNotOpened = 2,  // the output file could not be opened for writing
        kOutputNotWritten = 3, // writing, flushing or closing the output failed
        kInvalidCamera = 4,    // fewer than four camera parameters (fx, fy, cx, cy), a focal length
                               // that is zero or not finite, a principal point that is not finite,
                               // or an image size that is not positive
        kOutOfMemory = 5,      // the poses or projections did not fit in memory
        kInvalidPoseCount = 6, // a negative number of poses
    };

    // Every field is the caller's to set.
    struct Config {
        std::int32_t numberOfPoses = 0;
        std::int32_t imageWidth = 0;
        std::int32_t imageHeight = 0;
        // fx, fy, cx, cy, then lens coefficients, as the camera model takes them; no distortion is
        // applied.
        std::vector<double> cameraParameters;
        // Polar-angle bounds of the viewpoints in degrees, as the pose sampler takes them.
        std::array<float, 2> elevationRange{};
        // Two camera distances in bounding-sphere radii: the views lie at their mean, give or take
        // half their difference.
        std::array<float, 2> distanceRange{};
        // Bound of the random roll about each view's axis, degrees; 0 turns it off.
        float maxRollDegrees = 0.0f;
        std::string objFilePath;
        std::string outputFilePath;
    };

    // Runs the generation and returns when the file is written or the generation failed.
    explicit NorvanetDataGenerator(const Config& config);

    // Success, or why no complete file was written: kModelNotLoaded ("The mesh data couldn't be
    // loaded from OBJ file <path>"), kOutputNotOpened ("could not open output filestream at
    // "<path>"!"), kOutputNotWritten, kInvalidCamera, kOutOfMemory, kInvalidPoseCount. The
    // camera and the pose count are checked before anything is written.
    const norvaso::sdk::CallStatus& status() const { return status_; }

    // Replaces `points` by eight mesh vertices, each the farthest from those picked before it
    // (the first the farthest from the bounding-sphere centre). A mesh of fewer distinct
    // vertices repeats some; an empty mesh gives none.
    static void farthestPointSampling(std::vector<TooN::Vector<3>>& points, const Mesh& mesh);
    // Replaces `projections` by one list per pose, in pose order, holding the pixel position of
    // every point in point order. A point at depth 0 or behind a camera gives a meaningless
    // position, never a failure.
    static void batchProjectPoints(std::vector<std::vector<TooN::Vector<2>>>& projections,
                                   const std::vector<TooN::Vector<3>>& points,
                                   const std::vector<TooN::SE3<float>>& poses, const CameraModel_<float>& camera);
    // The eight corners of the bounds, x varying slowest and z fastest.
    static std::vector<TooN::Vector<3>> constructBoundingBox(const MeshScale& scale);
    // Creates the output's folder and its missing parents, then writes the file (styled JSON).
    // The projection lists hold one list per pose (std::out_of_range otherwise). Fails with
    // kOutputNotOpened or kOutputNotWritten.
    static norvaso::sdk::CallStatus saveJSON(const std::string& outputFilePath, const std::string& objFilePath,
                                             const CameraModel_<float>& camera,
                                             const std::vector<TooN::SE3<float>>& poses, const MeshScale& scale,
                                             const std::vector<TooN::Vector<3>>& farthestPoints,
                                             const std::vector<std::vector<TooN::Vector<2>>>& centerProjections,
                                             const std::vector<std::vector<TooN::Vector<2>>>& cornerProjections,
                                             const std::vector<std::vector<TooN::Vector<2>>>& farthestProjections);

private:
    norvaso::sdk::CallStatus generate(const Config& config);

    norvaso::sdk::CallStatus status_;
};

}  // namespace ostrel
