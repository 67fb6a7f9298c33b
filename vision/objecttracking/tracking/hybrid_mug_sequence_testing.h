#pragma once

// A rendered model of our own making: a mug with a photograph printed around it, a plain lid
// and a plain handle (testdata/objecttracking/make_textured_mug.py), standing on the floor of
// printed text and rendered by POV-Ray (render_model_on_floor.py) with the box sequence's camera
// along a path: a slow turn around it, then a still view in which a board slides over the mug
// from the left until it is hidden and slides back until the mug is uncovered; then a fast swing
// of the view with motion blur, and the view turning away until the mug has left the picture and
// back. The object map is made as the spider's: the features of other views with their true poses
// placed on the mesh by casting their rays, the edge model from the mesh's creases; written with
// the collection writer and read back.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vision/objecttracking/tracking/hybrid_spider_sequence_testing.h"

namespace ostrel::testing {

// The path's stages: the turn (frames 0 to kMugBoardFrom - 1), then the still view with the
// board, which hides the mug wholly from kMugHiddenFrom to kMugUncoveringFrom - 1 and leaves it
// wholly in view again from kMugUncoveredFrom on. These first kMugFrames frames are one rendered
// folder. The rest of the path is another (so that the first part's renders stay valid): the
// fast swing from kMugFastFrom, then the view turning away from kMugLeavingFrom, the mug out of
// the picture from kMugGoneFrom, the view turning back from kMugReturningFrom, up to kMugPathFrames.
inline constexpr int kMugBoardFrom = 24, kMugHiddenFrom = 30, kMugUncoveringFrom = 34, kMugUncoveredFrom = 37,
                     kMugFrames = 40;
inline constexpr int kMugFastFrom = 40, kMugLeavingFrom = 52, kMugGoneFrom = 65, kMugReturningFrom = 68,
                     kMugPathFrames = 83;

// The model, written once per build by its maker into the shared material (with the renders).
struct MugModel {
    std::filesystem::path obj;
    std::shared_ptr<Mesh> mesh;
    SequenceVec3 centre() const { return mesh->meshScale.bSphereCenter; }
    float size() const { return 2.0f * mesh->meshScale.bSphereRadius; }
};

inline TooN::SE3<float> mugView(const MugModel& mug, float azimuth, float elevation, float distance) {
    return uprightModelView(mug.centre(), mug.size(), azimuth, elevation, distance);
}

struct MugFrame {
    TooN::SE3<float> pose;
    float boardTo = 0.0f;  // the board covers the picture from its left edge to this share of its width
    float blurX = 0.0f;    // image motion during the exposure, in pixels
};

// How far the view has turned away from the mug at frame i, as the image motion it causes at the
// picture's centre in pixels (positive: the mug moves right). The fast stage swings the view out
// and back over 12 frames with a smooth start and end, 34 pixels per frame at its peak; the
// leaving stage speeds up by 10 pixels per frame up to 45 and keeps that until the mug (about
// 55 degrees of the 60 degree view across) is out of the picture, stays there for the stage
// between kMugGoneFrom and kMugReturningFrom, and turns back the same way.
inline float mugPan(int i) {
    if (i >= kMugFastFrom && i < kMugLeavingFrom) {
        const float t = static_cast<float>(i - (kMugFastFrom - 1));
        return -130.0f * 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * t / 12.0f));
    }
    const auto away = [](int frames) {
        float shift = 0.0f;
        for (int k = 1; k <= frames; ++k) shift += std::min(10.0f * static_cast<float>(k), 45.0f);
        return shift;
    };
    if (i < kMugLeavingFrom) return 0.0f;
    if (i < kMugReturningFrom) return away(std::min(i, kMugGoneFrom) - (kMugLeavingFrom - 1));
    return away(std::max(0, kMugPathFrames - i - 1));
}

// The turn goes a degree and a half per frame past the handle's side, 30 degrees above the mug;
// the board stage keeps the turn's last view, the fast swing turns on at two degrees a frame, and
// the view then turns away from the mug and back from where the swing ended. Frames of the swing
// and of the turning away are blurred by their motion over half a frame's time.
inline MugFrame mugSequenceFrame(const MugModel& mug, int i) {
    static constexpr float kBoard[kMugFrames - kMugBoardFrom] = {0.30f, 0.36f, 0.45f, 0.55f, 0.62f, 0.80f, 1.0f, 1.0f,
                                                                 1.0f,  1.0f,  0.62f, 0.45f, 0.30f, 0.0f,  0.0f, 0.0f};
    MugFrame f;
    const int swung = std::clamp(i - (kMugFastFrom - 1), 0, kMugLeavingFrom - kMugFastFrom);
    const float azimuth =
        20.0f + 1.5f * static_cast<float>(std::min(i, kMugBoardFrom - 1)) + 2.0f * static_cast<float>(swung);
    const TooN::SE3<float> view = mugView(mug, azimuth, 30.0f, 2.2f);
    const float turn = std::atan(mugPan(i) / (320.0f / std::tan(std::numbers::pi_v<float> / 6.0f)));
    const TooN::SE3<float> away(TooN::SO3<float>(sequenceVector(0.0f, turn, 0.0f)), sequenceVector(0.0f, 0.0f, 0.0f));
    f.pose = turn == 0.0f ? view : away * view;
    if (i >= kMugBoardFrom && i < kMugFrames) f.boardTo = kBoard[i - kMugBoardFrom];
    if (i >= kMugFastFrom) f.blurX = 0.25f * (mugPan(i + 1) - mugPan(i - 1));
    return f;
}

// The views the map is made of: three rings around the path, none on it.
inline std::vector<TooN::SE3<float>> mugMapViews(const MugModel& mug) {
    std::vector<TooN::SE3<float>> views;
    for (const float el : {15.0f, 35.0f, 55.0f})
        for (int az = -10; az <= 110; az += 20) views.push_back(mugView(mug, static_cast<float>(az), el, 2.2f));
    return views;
}

// How much of the mug frame i shows: the share of its mesh's vertices inside the picture and not
// behind the board.
enum class MugVisibility { Whole, Partly, None };
inline MugVisibility mugVisibility(const MugModel& mug, int i) {
    const MugFrame f = mugSequenceFrame(mug, i);
    const CameraModel_<float> camera = sequenceCamera();
    std::size_t shown = 0;
    for (const Vertex& v : mug.mesh->vertices) {
        const SequenceVec3 p = f.pose * v.position;
        const float x = camera.cameraParams[0] * p[0] / p[2] + camera.cameraParams[2];
        const float y = camera.cameraParams[1] * p[1] / p[2] + camera.cameraParams[3];
        shown += p[2] > 0.0f && x >= f.boardTo * 640.0f && x <= 639.0f && y >= 0.0f && y <= 479.0f ? 1 : 0;
    }
    if (shown == 0) return MugVisibility::None;
    return shown == mug.mesh->vertices.size() ? MugVisibility::Whole : MugVisibility::Partly;
}

// The largest distance between a corner of the mesh's bounding box placed by `estimate` and by
// `truth`: in the camera frame as a share of the mug's size (first), and in the picture in pixels.
inline std::pair<float, float> mugPoseError(const MugModel& mug, const TooN::SE3<float>& estimate,
                                            const TooN::SE3<float>& truth) {
    const MeshScale& s = mug.mesh->meshScale;
    const CameraModel_<float> camera = sequenceCamera();
    float worst = 0.0f, pixels = 0.0f;
    for (int c = 0; c < 8; ++c) {
        const SequenceVec3 corner =
            sequenceVector((c & 1) ? s.xMax : s.xMin, (c & 2) ? s.yMax : s.yMin, (c & 4) ? s.zMax : s.zMin);
        const SequenceVec3 a = estimate * corner, b = truth * corner, d = a - b;
        worst = std::max(worst, std::sqrt(d * d));
        if (a[2] <= 0.0f) return {worst / mug.size(), std::numeric_limits<float>::infinity()};
        pixels = std::max(pixels, std::hypot(camera.cameraParams[0] * (a[0] / a[2] - b[0] / b[2]),
                                             camera.cameraParams[1] * (a[1] / a[2] - b[1] / b[2])));
    }
    return {worst / mug.size(), pixels};
}

// The mug's model: mug.obj in its folder, made once per build.
inline std::optional<std::filesystem::path> mugModel() {
    const std::filesystem::path maker = norvaso::testing::testData("objecttracking/make_textured_mug.py");
    const std::optional<std::filesystem::path> print = norvaso::testing::skimageImage("coffee.png");
    if (!print) return std::nullopt;
    return norvaso::testing::sharedMaterial("mug_model", {maker}, [&](const std::filesystem::path& dir) {
        return norvaso::testing::runCommand("/usr/bin/python3 " + norvaso::testing::shellQuoted(maker) + ' ' +
                                            norvaso::testing::shellQuoted(dir) + ' ' +
                                            norvaso::testing::shellQuoted(*print)) == 0;
    });
}

// The renderer's line of a frame: the board always slides in from the picture's left edge.
inline std::string mugPoseLine(const TooN::SE3<float>& pose, float blurX, float boardTo) {
    return floorRenderPoseLine(pose, blurX, 0.0f, boardTo);
}

// Renders the mug on the floor from the camera of each line of `poses` into a folder of the shared
// material named `stem` and the lines' hash, once per build.
inline std::optional<std::filesystem::path> renderedMugFrames(const MugModel& mug, const std::string& stem,
                                                              const std::string& poses) {
    const std::filesystem::path script = norvaso::testing::testData("objecttracking/render_model_on_floor.py");
    const std::filesystem::path renderer = norvaso::testing::testData("objecttracking/render_textured_sequence.py");
    const std::optional<std::filesystem::path> floor = norvaso::testing::skimageImage("text.png");
    if (!floor) return std::nullopt;
    return norvaso::testing::sharedMaterial(
        stem + std::to_string(std::hash<std::string>{}(poses) % 1000000007u), {script, renderer, mug.obj},
        [&](const std::filesystem::path& dir) {
            std::ofstream(dir / "poses") << poses;
            // The mug stands on the floor (y = 0); the floor's picture repeats every 0.7 units.
            return norvaso::testing::runCommand("/usr/bin/python3 " + norvaso::testing::shellQuoted(script) + ' ' +
                                                norvaso::testing::shellQuoted(mug.obj) + ' ' +
                                                norvaso::testing::shellQuoted(dir) + ' ' +
                                                norvaso::testing::shellQuoted(dir / "poses") + ' ' +
                                                norvaso::testing::shellQuoted(*floor) + " 0 0.7") == 0;
        });
}

// The path's first kMugFrames frames, then the map views, rendered once per build (the folder's
// name carries the poses): frame i is sequenceFile(dir, i), map view v is
// sequenceFile(dir, kMugFrames + v).
inline std::optional<std::filesystem::path> mugMaterial(const MugModel& mug) {
    std::string poses;
    for (int i = 0; i < kMugFrames; ++i) {
        const MugFrame f = mugSequenceFrame(mug, i);
        poses += mugPoseLine(f.pose, 0.0f, f.boardTo);
    }
    for (const TooN::SE3<float>& view : mugMapViews(mug)) poses += mugPoseLine(view, 0.0f, 0.0f);
    return renderedMugFrames(mug, "hybrid_mug_sequence_", poses);
}

// The rest of the path, from kMugFrames: frame i is sequenceFile(dir, i - kMugFrames).
inline std::optional<std::filesystem::path> mugPathRest(const MugModel& mug) {
    std::string poses;
    for (int i = kMugFrames; i < kMugPathFrames; ++i) {
        const MugFrame f = mugSequenceFrame(mug, i);
        poses += mugPoseLine(f.pose, f.blurX, f.boardTo);
    }
    return renderedMugFrames(mug, "hybrid_mug_path_rest_", poses);
}

// The rendered mug and its map: the features of the map views on the mesh, those of several views
// within 0.35 % of the size of each other merged; the edge model from the mesh's creases, an edge
// point every 2 % of the size. The map has the name "mug". Made once per program (empty when the
// material could not be made); not for concurrent calls.
struct MugMaterial {
    MugModel mug;
    std::filesystem::path frames;
    std::filesystem::path rest;  // the path's frames from kMugFrames on
    // Frame i of the whole path (0 to kMugPathFrames - 1).
    std::filesystem::path pathFile(int i) const {
        return i < kMugFrames ? sequenceFile(frames, i) : sequenceFile(rest, i - kMugFrames);
    }
    // The map's collection file, written by the project's writer, and its map as read back.
    norvaso::testing::TempDir folder;
    std::filesystem::path collection;
    std::shared_ptr<const Map> asRead;
};

inline void buildMugMap(MapCollection& collection, const MugModel& mug, const std::filesystem::path& frames) {
    NVRandGen::configure(NVRandGen::SeedFixed);
    Map& map = collection[collection.expand()];
    {
        MapWriter writer(map);
        writer.setName("mug");
        writer.useUnifiedCoordSystem(true);  // the points are in the renderer's frame already
        const std::vector<MapPoint> points = addBoxViews(
            writer, mugMapViews(mug),
            [&frames](std::size_t v) { return sequenceKeyFrame(sequenceFile(frames, kMugFrames + static_cast<int>(v))); },
            [&mug](const TooN::SE3<float>& pose, const TooN::Vector<2, float>& pixel) {
                return meshSurfacePoint(*mug.mesh, mug.size(), pose, pixel);
            },
            0.0035f * mug.size());
        writer.buildForest(points, 8, -1);
        writer.updateMapScale();
        writer.setGood(true);
    }
    auto model = std::make_shared<EdgeModel>();
    std::shared_ptr<Mesh> lines = loadTexturedMesh(mug.obj);
    model->lineModel = lineModelOf(*lines, 0.02f * mug.size());
    model->mesh = lines;
    map.edgeModel = model;
}

inline const MugMaterial& mugMaterialAndMap() {
    static const std::unique_ptr<MugMaterial> made = [] {
        auto m = std::make_unique<MugMaterial>();
        const std::optional<std::filesystem::path> model = mugModel();
        if (!model) return m;
        m->mug.obj = *model / "mug.obj";
        m->mug.mesh = loadTexturedMesh(m->mug.obj);
        if (!m->mug.mesh) return m;
        const std::optional<std::filesystem::path> dir = mugMaterial(m->mug);
        if (!dir) return m;
        m->frames = *dir;
        const std::optional<std::filesystem::path> rest = mugPathRest(m->mug);
        if (!rest) return m;
        m->rest = *rest;
        MapCollection collection;
        buildMugMap(collection, m->mug, *dir);
        collection.prepareForClassification(true);
        const std::filesystem::path file = m->folder / "mug.nvo";
        MapCollection read;
        if (!writeMapCollectionFile(collection, file.string()) ||
            readMapCollectionFile(file.string(), read) != MapCollectionReadResult::Read || read.size() != 1 ||
            !read[0].edgeModel)
            return m;
        auto map = std::make_shared<Map>();
        map->copyDetachedFrom(read[0]);
        m->collection = file;
        m->asRead = std::move(map);
        return m;
    }();
    return *made;
}

}  // namespace ostrel::testing
