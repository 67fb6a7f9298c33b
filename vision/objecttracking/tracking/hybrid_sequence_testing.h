#pragma once

// The hybrid tracker's real material, for its end-to-end test and its benchmark: assimp-
// testmodels' box with a photograph on each face, standing on a floor of printed text, rendered
// by POV-Ray along a known camera path (testdata/objecttracking/render_sequence.py): smooth, then
// fast with blur, tilted and far, close, partly and then wholly hidden by a board, and finally
// panned out of view. The object map is made from other views of the same scene with their true
// poses (ORB features on the box, the edge model from box.obj's creases), written with the
// collection writer and read back.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "testsupport/capture.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/image.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/map/collection/map_collection.h"
#include "vision/map/collection/map_collection_file.h"
#include "vision/map/container/box_views_map_testing.h"
#include "vision/map/container/map_access.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/edge_model_testing.h"
#include "vision/objecttracking/gpu/gpu_edge_renderer_testing.h"
#include "vision/objecttracking/mesh.h"

namespace ostrel::testing {

using SequenceVec3 = TooN::Vector<3, float>;

inline constexpr int kSequenceFrames = 200;
// Frames of the path's stages.
inline constexpr int kFastFrom = 60, kTiltFrom = 100, kPartlyHiddenFrom = 140, kHiddenFrom = 155, kPanFrom = 160;
// The box of box.obj: [-0.5, 0.5]^3; its size is the bounding sphere's diameter.
inline const float kBoxSize = std::sqrt(3.0f);

inline SequenceVec3 sequenceVector(float x, float y, float z) { return TooN::makeVector(x, y, z); }

// A camera on a sphere around the box: azimuth turns it from the -z face towards +x, elevation
// lifts it above the box (towards -y).
inline SequenceVec3 sequenceCentre(float azimuth, float elevation, float distance) {
    const float az = azimuth * std::numbers::pi_v<float> / 180.0f, el = elevation * std::numbers::pi_v<float> / 180.0f;
    return distance * sequenceVector(std::sin(az) * std::cos(el), -std::sin(el), -std::cos(az) * std::cos(el));
}

struct SequenceFrame {
    TooN::SE3<float> pose;
    float blur = 0.0f;
    float boardFrom = 0.0f, boardTo = 0.0f;  // shares of the image width
};

inline float sequenceBlend(float a, float b, float s) { return a + (b - a) * std::clamp(s, 0.0f, 1.0f); }

inline SequenceFrame sequenceFrame(int i) {
    SequenceFrame f;
    float az = -25.0f, el = 20.0f, d = 3.0f;
    SequenceVec3 target = TooN::Zeros;
    if (i < kFastFrom) {
        az = -25.0f + 0.5f * static_cast<float>(i);
    } else if (i < kTiltFrom) {
        // Swings sideways, blurred, at up to about 37 pixels of image motion from frame to frame
        // (more than 25 in half of the stage's frames). Three whole swings: the camera starts
        // from rest where the smooth stage left it and comes back there at rest, as a hand that
        // speeds up and slows down does; a swing that stopped mid-way would make the next stage
        // begin with a jump no camera makes.
        az = 5.0f;
        const float phase = 2.0f * std::numbers::pi_v<float> * 3.0f * static_cast<float>(i - kFastFrom) /
                            static_cast<float>(kTiltFrom - kFastFrom);
        target[0] = 0.36f * (1.0f - std::cos(phase));
        f.blur = 1.2f;
    } else if (i < kPartlyHiddenFrom) {
        const float s = static_cast<float>(i - kTiltFrom) / 19.0f;
        az = sequenceBlend(5.0f, -15.0f, s);
        el = i < 120 ? sequenceBlend(20.0f, 50.0f, s) : sequenceBlend(50.0f, 30.0f, s - 1.0f);
        d = i < 120 ? sequenceBlend(3.0f, 5.5f, s) : sequenceBlend(5.5f, 2.2f, s - 1.0f);
    } else {
        az = -15.0f, el = 30.0f, d = 2.2f;
        if (i < kHiddenFrom) {
            f.boardFrom = 0.0f, f.boardTo = 0.45f;
        } else if (i < kPanFrom) {
            f.boardFrom = 0.0f, f.boardTo = 1.0f;
        } else {
            target[0] = 0.1f * static_cast<float>(i - kPanFrom);
        }
    }
    f.pose = lookAt(sequenceCentre(az, el, d), target);
    return f;
}

// The views the map is made of: three rings in front of and above the box.
inline std::vector<TooN::SE3<float>> sequenceMapViews() {
    std::vector<TooN::SE3<float>> views;
    for (const float el : {10.0f, 30.0f, 50.0f})
        for (int az = -60; az <= 60; az += 20)
            views.push_back(lookAt(sequenceCentre(static_cast<float>(az), el, 3.0f), TooN::Zeros));
    return views;
}

inline std::string sequencePoseLine(const TooN::SE3<float>& pose, float blur, float from, float to) {
    std::ostringstream line;
    line.precision(9);
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) line << R(r, c) << ' ';
    for (int k = 0; k < 3; ++k) line << pose.get_translation()[k] << ' ';
    line << blur << ' ' << from << ' ' << to << '\n';
    return line.str();
}

inline std::filesystem::path sequenceFile(const std::filesystem::path& dir, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame%03d.png", i);
    return dir / name;
}

// Renders the box's scene (render_sequence.py) from the camera of each line of `poses` (see
// sequencePoseLine) into `dir`: line k's picture is sequenceFile(dir, k). False when it failed.
inline bool renderBoxScene(const std::filesystem::path& dir, const std::string& poses) {
    std::ofstream(dir / "poses") << poses;
    std::string command =
        norvaso::testing::shellQuoted(norvaso::testing::testData("objecttracking/render_sequence.py"));
    // Appended in two steps: GCC 12 warns falsely (-Wrestrict) on " " + string here.
    for (const std::filesystem::path& argument : {dir, dir / "poses", *norvaso::testing::skimageImage("text.png")}) {
        command += ' ';
        command += norvaso::testing::shellQuoted(argument);
    }
    for (const char* face : {"astronaut.png", "chelsea.png", "coffee.png", "camera.png", "motorcycle_left.png",
                             "rocket.jpg"}) {
        command += ' ';
        command += norvaso::testing::shellQuoted(*norvaso::testing::skimageImage(face));
    }
    return norvaso::testing::runCommand(command) == 0;
}

// The map views of the box's scene, rendered once per build: view v is sequenceFile(dir, v). Every
// material that builds the box's map from them takes these pictures rather than rendering them
// again (POV-Ray renders the same picture from the same pose).
inline std::optional<std::filesystem::path> boxMapViewsMaterial() {
    std::string poses;
    for (const TooN::SE3<float>& view : sequenceMapViews()) poses += sequencePoseLine(view, 0.0f, 0.0f, 0.0f);
    return norvaso::testing::sharedMaterial(
        "box_map_views_" + std::to_string(std::hash<std::string>{}(poses) % 1000000007u),
        {norvaso::testing::testData("objecttracking/render_sequence.py")},
        [&](const std::filesystem::path& dir) { return renderBoxScene(dir, poses); });
}

// Puts the map views into `dir`, view v as sequenceFile(dir, first + v). False when they could not
// be made or placed.
inline bool placeBoxMapViews(const std::filesystem::path& dir, int first) {
    const std::optional<std::filesystem::path> views = boxMapViewsMaterial();
    if (!views) return false;
    for (std::size_t v = 0; v < sequenceMapViews().size(); ++v) {
        const std::filesystem::path from = sequenceFile(*views, static_cast<int>(v));
        const std::filesystem::path to = sequenceFile(dir, first + static_cast<int>(v));
        std::error_code error;
        std::filesystem::create_hard_link(from, to, error);
        if (error) std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
        if (error) return false;
    }
    return true;
}

// The sequence's frames `frames` (every frame when empty), then the map views, made once per
// build: frame i is sequenceFile(dir, i), map view v is sequenceFile(dir, kSequenceFrames + v).
// The folder's name carries the poses, so a test that needs only some frames renders only those.
inline std::optional<std::filesystem::path> sequenceMaterial(const std::vector<int>& frames = {}) {
    std::vector<int> numbers = frames;
    if (numbers.empty())
        for (int i = 0; i < kSequenceFrames; ++i) numbers.push_back(i);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    numbers.erase(std::remove_if(numbers.begin(), numbers.end(), [](int i) { return i < 0 || i >= kSequenceFrames; }),
                  numbers.end());
    std::string poses;
    for (const int i : numbers) {
        const SequenceFrame f = sequenceFrame(i);
        poses += sequencePoseLine(f.pose, f.blur, f.boardFrom, f.boardTo);
    }
    // The name also carries the map views' poses: other views are another map.
    std::string named = poses;
    for (const TooN::SE3<float>& view : sequenceMapViews()) named += sequencePoseLine(view, 0.0f, 0.0f, 0.0f);
    return norvaso::testing::sharedMaterial(
        "hybrid_box_sequence_" + std::to_string(std::hash<std::string>{}(named) % 1000000007u),
        {norvaso::testing::testData("objecttracking/render_sequence.py")}, [&](const std::filesystem::path& dir) {
            if (!renderBoxScene(dir, poses)) return false;
            // The script numbers the pictures by their line; line k holds frame numbers[k] >= k,
            // so renaming from the last line down overwrites nothing still to be renamed.
            std::error_code error;
            for (std::size_t k = numbers.size(); k-- > 0;) {
                const int line = static_cast<int>(k);
                if (numbers[k] != line) std::filesystem::rename(sequenceFile(dir, line), sequenceFile(dir, numbers[k]), error);
                if (error) return false;
            }
            return placeBoxMapViews(dir, kSequenceFrames);
        });
}

inline CameraModel_<float> sequenceCamera() {
    CameraModel_<float> camera;
    camera.setupCameraFOV(640, 480, 60.0f);
    return camera;
}

// The key frame the engine makes of a picture: ORB features of four levels and the gradients.
inline KeyFrame sequenceKeyFrame(const std::filesystem::path& path) {
    KeyFrame frame = renderedKeyFrame(path, sequenceCamera());
    frame.computeGradientImage();
    return frame;
}

// A picture as taken in poor light: darkened to `level` of its brightness, under a band of light
// across it whose centre sits at `lightCentre` of its width (the band brightens by up to 45 % of
// `level`), with a grey level of sensor noise (`seed`); grey.
inline Image<unsigned char> dimmedPicture(const std::filesystem::path& path, float level, float lightCentre,
                                          std::uint32_t seed) {
    Image<unsigned char> image, grey;
    Image<unsigned char>::loadFromFile(path.string(), image);
    Image<unsigned char>::convertToGreyscale(image, grey);
    std::uint32_t noise = seed * 2654435761u + 1u;
    for (int y = 0; y < grey.height; ++y) {
        for (int x = 0; x < grey.width; ++x) {
            const float band = (static_cast<float>(x) / static_cast<float>(grey.width) - lightCentre) / 0.35f;
            const float light = level * (0.55f + 0.45f * std::exp(-band * band));
            noise = noise * 1664525u + 1013904223u;
            const float shade = static_cast<float>(*grey.ptr(x, y)) * light + static_cast<float>(noise >> 30) - 1.5f;
            *grey.ptr(x, y) = static_cast<unsigned char>(std::clamp(std::lround(shade), 0L, 255L));
        }
    }
    return grey;
}

// The key frame of a picture taken in poor light (see dimmedPicture).
inline KeyFrame dimmedKeyFrame(const std::filesystem::path& path, float level, float lightCentre, std::uint32_t seed) {
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(dimmedPicture(path, level, lightCentre, seed));
    std::vector<int> thresholds = {6, 6, 6, 6};
    frame.calculateDescriptorsWithPyramid(false, 4, 512, true, thresholds, SubSampling::Half, nullptr, nullptr, false,
                                          0.0);
    frame.setCameraModel(sequenceCamera());
    frame.computeGradientImage();
    return frame;
}

// Where the pixel's ray first meets the box, away from its edges (where a feature may belong to
// the floor or the background).
inline std::optional<SequenceVec3> sequenceBoxPoint(const TooN::SE3<float>& pose, const TooN::Vector<2, float>& pixel) {
    return boxSurfacePoint(sequenceCamera(), pose, pixel, sequenceVector(0.5f, 0.5f, 0.5f), 0.02f);
}

// The object map: one point per box feature of a view, features of several views within a few
// millimetres of each other with the closest descriptor merged into one point; the edge model
// from box.obj.
inline void buildSequenceMap(Map& map, const std::filesystem::path& dir) {
    MapWriter writer(map);
    writer.setName("box");
    writer.useUnifiedCoordSystem(true);  // the points are in the renderer's frame already
    const std::vector<MapPoint> points = addBoxViews(
        writer, sequenceMapViews(),
        [&dir](std::size_t v) { return sequenceKeyFrame(sequenceFile(dir, kSequenceFrames + static_cast<int>(v))); },
        sequenceBoxPoint);
    writer.buildForest(points, 8, -1);
    writer.updateMapScale();
    writer.setGood(true);

    auto model = std::make_shared<EdgeModel>();
    auto mesh = std::make_shared<Mesh>();
    {
        norvaso::testing::CapturedFd out(1);  // the reader reports on standard output
        mesh->loadFromOBJ("/usr/share/assimp/models/OBJ/box.obj");
    }
    model->lineModel = lineModelOf(*mesh, 0.04f);
    model->mesh = mesh;
    map.edgeModel = model;
}

// The rendered frames and the object map read back from its file, made once per program; an
// empty collection when the material could not be made.
struct SequenceMaterial {
    std::filesystem::path frames;
    std::shared_ptr<MapCollection> collection;
    // The object map as read, for tests that must not see what other tests' trackers (their
    // mappers) added to the collection's map: copy it, never track on it.
    std::shared_ptr<const Map> asRead;
};

// A one-map collection with its edge model, written by the project's writer and read back: the
// collection and a detached copy of its map, both null unless it read back whole.
struct ReadBackMap {
    std::shared_ptr<MapCollection> collection;
    std::shared_ptr<Map> map;
};
inline ReadBackMap writtenAndReadBack(MapCollection& collection, const std::string& fileName) {
    collection.prepareForClassification(true);
    const norvaso::testing::TempDir files;
    const std::string path = (files / fileName).string();
    if (!writeMapCollectionFile(collection, path)) return {};
    auto read = std::make_shared<MapCollection>();
    if (readMapCollectionFile(path, *read) != MapCollectionReadResult::Read || read->size() != 1 ||
        !(*read)[0].edgeModel || !(*read)[0].edgeModel->mesh)
        return {};
    auto map = std::make_shared<Map>();
    map->copyDetachedFrom((*read)[0]);
    return {std::move(read), std::move(map)};
}

// The material of `frames` (every frame when empty) and its map, made once per program and list
// of frames. Not for concurrent calls.
inline const SequenceMaterial& sequenceMaterialAndMap(const std::vector<int>& frames = {}) {
    static std::map<std::vector<int>, std::unique_ptr<SequenceMaterial>> made;
    std::unique_ptr<SequenceMaterial>& entry = made[frames];
    if (entry) return *entry;
    entry = std::make_unique<SequenceMaterial>();
    SequenceMaterial* m = entry.get();
    NVRandGen::configure(NVRandGen::SeedFixed);
    const std::optional<std::filesystem::path> dir = sequenceMaterial(frames);
    if (!dir) return *m;
    m->frames = *dir;
    MapCollection collection;
    buildSequenceMap(collection[collection.expand()], *dir);
    ReadBackMap read = writtenAndReadBack(collection, "box.nvo");
    m->asRead = std::move(read.map);
    m->collection = std::move(read.collection);
    return *m;
}

inline norvaso::sdk::ColorCameraFrameMetadata sequenceMetadata() {
    return norvaso::sdk::ColorCameraFrameMetadata(60.0f, norvaso::sdk::Size<int>{640, 480},
                                                  norvaso::sdk::CameraPosition::Back,
                                                  norvaso::sdk::ColorSpace::YUV_420_NV21, 1);
}

// The largest distance between a box corner placed by `estimate` and by `truth` (camera frame),
// as a share of the box's size.
inline float sequencePoseError(const TooN::SE3<float>& estimate, const TooN::SE3<float>& truth) {
    float worst = 0.0f;
    for (int c = 0; c < 8; ++c) {
        const SequenceVec3 corner = sequenceVector((c & 1) ? 0.5f : -0.5f, (c & 2) ? 0.5f : -0.5f, (c & 4) ? 0.5f : -0.5f);
        const SequenceVec3 d = estimate * corner - truth * corner;
        worst = std::max(worst, std::sqrt(d * d));
    }
    return worst / kBoxSize;
}

}  // namespace ostrel::testing
