#pragma once

// A second object of our own making, for counting what the object trackers make of a path they
// were not tuned on: a squat cup (testdata/objecttracking/make_textured_mug.py with radius 0.45
// and height 0.8) with the astronaut photograph printed around it, standing on the floor of printed
// text (render_model_on_floor.py) and seen along a longer path than the mug's:
//   - a slow turn around it while the light fails (dimming to an eighth, a band of light crossing);
//   - a board sliding over part of the cup (about half its width) and back, the camera turning
//     on slowly and coming nearer;
//   - the board sliding over the whole cup, hiding it for a few frames and sliding back, while the
//     camera keeps turning (the cup comes back seen from another side);
//   - a slow orbit on which the camera backs away (the depth changes by 40 %);
//   - a fast swing with motion blur, then the view turning away until the cup has left the
//     picture, and back.
// The object map is made as the mug's: the ORB features of views around the path (none on it)
// placed on the mesh by casting their rays, and the edge model from the mesh's creases; written
// with the collection writer and read back, once with the edge model (a hybrid map) and once
// without (a map of descriptors alone).

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vision/imagetracking/tracker_base.h"
#include "vision/objecttracking/tracking/mug_path_counts_testing.h"
#include "vision/slam/init_result.h"

namespace ostrel::testing {

// The path's stages (first frame of each): the turn from 0, the board over part of the cup from
// kCupPartlyFrom, the board over all of it from kCupBoardFrom (the cup wholly hidden from
// kCupHiddenFrom to kCupUncoveringFrom - 1), the backing orbit from kCupOrbitFrom, the fast swing
// from kCupFastFrom, the view turning away from kCupLeavingFrom; kCupFrames frames in all.
inline constexpr int kCupPartlyFrom = 36, kCupBoardFrom = 64, kCupHiddenFrom = 74, kCupUncoveringFrom = 82,
                     kCupOrbitFrom = 98, kCupFastFrom = 128, kCupLeavingFrom = 142, kCupFrames = 172;

inline float cupFocalLength() { return 320.0f / std::tan(std::numbers::pi_v<float> / 6.0f); }

inline TooN::SE3<float> cupView(const MugModel& cup, float azimuth, float elevation, float distance) {
    return uprightModelView(cup.centre(), cup.size(), azimuth, elevation, distance);
}

// The projected extent of the cup across the picture (x of its leftmost and rightmost vertex in
// pixels) at `pose`; NaN when a vertex lies behind the camera.
inline std::pair<float, float> cupColumns(const MugModel& cup, const TooN::SE3<float>& pose) {
    const CameraModel_<float> camera = sequenceCamera();
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (const Vertex& v : cup.mesh->vertices) {
        const SequenceVec3 p = pose * v.position;
        if (!(p[2] > 0.0f)) return {std::nanf(""), std::nanf("")};
        const float x = camera.cameraParams[0] * p[0] / p[2] + camera.cameraParams[2];
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    return {lo, hi};
}

// How far the view has turned away from the cup at frame i, as the image motion it causes at the
// picture's centre in pixels. The swing goes out and back over 14 frames, 36 px a frame at its
// peak; the leaving stage speeds up by 9 px a frame up to 42 until the cup is out of the picture,
// stays away four frames and turns back the same way.
inline float cupPan(int i) {
    if (i >= kCupFastFrom && i < kCupLeavingFrom) {
        const float t = static_cast<float>(i - (kCupFastFrom - 1));
        return 160.0f * 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * t / 14.0f));
    }
    if (i < kCupLeavingFrom) return 0.0f;
    const auto away = [](int frames) {
        float shift = 0.0f;
        for (int k = 1; k <= frames; ++k) shift += std::min(9.0f * static_cast<float>(k), 42.0f);
        return shift;
    };
    constexpr int kOut = 13, kStay = 4;
    const int k = i - (kCupLeavingFrom - 1);
    if (k <= kOut) return -away(k);
    if (k <= kOut + kStay) return -away(kOut);
    return -away(std::max(0, 2 * kOut + kStay - k));
}

struct CupFrame {
    TooN::SE3<float> pose;
    float boardTo = 0.0f;  // the board covers the picture from its left edge to this share of its width
    float blurX = 0.0f;    // image motion during the exposure, in pixels
    float light = 1.0f, lightCentre = 0.0f;
};

// The camera's place on the path before it is turned away: azimuth, elevation, distance.
inline std::array<float, 3> cupPlace(int i) {
    const auto f = [](int k) { return static_cast<float>(k); };
    if (i < kCupPartlyFrom) return {150.0f + 1.25f * f(i), 28.0f, 3.0f};
    const float a0 = 150.0f + 1.25f * f(kCupPartlyFrom - 1);
    if (i < kCupBoardFrom) return {a0 + 0.5f * f(i - kCupPartlyFrom + 1), 28.0f,
                                   3.0f - 0.3f * f(i - kCupPartlyFrom + 1) / f(kCupBoardFrom - kCupPartlyFrom)};
    const float a1 = a0 + 0.5f * f(kCupBoardFrom - kCupPartlyFrom);
    if (i < kCupOrbitFrom) return {a1 + 1.0f * f(i - kCupBoardFrom + 1), 28.0f, 2.7f};
    const float a2 = a1 + 1.0f * f(kCupOrbitFrom - kCupBoardFrom);
    if (i < kCupFastFrom) {
        const float s = f(i - kCupOrbitFrom + 1) / f(kCupFastFrom - kCupOrbitFrom);
        return {a2 + 1.0f * f(i - kCupOrbitFrom + 1), 28.0f + 7.0f * s, 2.7f + 1.08f * s};
    }
    const float a3 = a2 + 1.0f * f(kCupFastFrom - kCupOrbitFrom);
    return {a3 + 2.0f * f(std::min(i, kCupLeavingFrom) - kCupFastFrom + 1), 35.0f, 3.78f};
}

// The board's right edge at frame i as a share of the cup's projected width from its left (0: the
// board is left of the cup, 1: the cup is hidden).
inline float cupBoardCover(int i) {
    if (i >= kCupPartlyFrom && i < kCupBoardFrom) {
        // In over 12 frames to 55 %, there for 4, out over 12.
        const int k = i - kCupPartlyFrom;
        if (k < 12) return 0.55f * static_cast<float>(k + 1) / 12.0f;
        if (k < 16) return 0.55f;
        return std::max(0.0f, 0.55f * static_cast<float>(kCupBoardFrom - 1 - i) / 12.0f);
    }
    if (i >= kCupBoardFrom && i < kCupOrbitFrom) {
        if (i < kCupHiddenFrom) return static_cast<float>(i - kCupBoardFrom + 1) / static_cast<float>(kCupHiddenFrom - kCupBoardFrom);
        if (i < kCupUncoveringFrom) return 1.2f;
        return std::max(0.0f, 1.0f - static_cast<float>(i - kCupUncoveringFrom + 1) / 10.0f);
    }
    return 0.0f;
}

// The light: full at first, failing from frame 4 to an eighth by the end of the turn while a band of
// light crosses the picture; it comes back to 0.6 behind the board and fails again to a quarter on
// the orbit; 0.4 for the swing and after.
inline std::pair<float, float> cupLight(int i) {
    const auto f = [](int k) { return static_cast<float>(k); };
    const float centre = 1.2f - 1.4f * f(i % 60) / 60.0f;
    if (i < 4) return {1.0f, centre};
    if (i < kCupPartlyFrom) return {std::max(0.125f, 1.0f - 0.04f * f(i - 3)), centre};
    if (i < kCupBoardFrom) return {0.125f + 0.475f * f(i - kCupPartlyFrom) / f(kCupBoardFrom - kCupPartlyFrom), centre};
    if (i < kCupOrbitFrom) return {0.6f, centre};
    if (i < kCupFastFrom) return {0.6f - 0.35f * f(i - kCupOrbitFrom) / f(kCupFastFrom - kCupOrbitFrom), centre};
    return {0.4f, centre};
}

inline CupFrame cupSequenceFrame(const MugModel& cup, int i) {
    CupFrame f;
    const std::array<float, 3> place = cupPlace(i);
    const TooN::SE3<float> view = cupView(cup, place[0], place[1], place[2]);
    const float turn = std::atan(cupPan(i) / cupFocalLength());
    const TooN::SE3<float> away(TooN::SO3<float>(sequenceVector(0.0f, turn, 0.0f)), sequenceVector(0.0f, 0.0f, 0.0f));
    f.pose = turn == 0.0f ? view : away * view;
    if (const float cover = cupBoardCover(i); cover > 0.0f) {
        const auto [lo, hi] = cupColumns(cup, f.pose);
        f.boardTo = std::clamp((lo + cover * (hi - lo)) / 640.0f, 0.0f, 1.0f);
    }
    if (i >= kCupFastFrom) f.blurX = 0.25f * (cupPan(i + 1) - cupPan(i - 1));
    std::tie(f.light, f.lightCentre) = cupLight(i);
    return f;
}

// The share of the cup's mesh vertices inside the picture and not behind the board at frame i.
inline float cupShown(const MugModel& cup, int i) {
    const CupFrame f = cupSequenceFrame(cup, i);
    const CameraModel_<float> camera = sequenceCamera();
    std::size_t shown = 0;
    for (const Vertex& v : cup.mesh->vertices) {
        const SequenceVec3 p = f.pose * v.position;
        const float x = camera.cameraParams[0] * p[0] / p[2] + camera.cameraParams[2];
        const float y = camera.cameraParams[1] * p[1] / p[2] + camera.cameraParams[3];
        shown += p[2] > 0.0f && x >= f.boardTo * 640.0f && x <= 639.0f && y >= 0.0f && y <= 479.0f ? 1 : 0;
    }
    return static_cast<float>(shown) / static_cast<float>(std::max<std::size_t>(cup.mesh->vertices.size(), 1));
}

inline MugVisibility cupVisibility(const MugModel& cup, int i) {
    const float shown = cupShown(cup, i);
    if (shown <= 0.0f) return MugVisibility::None;
    return shown >= 1.0f ? MugVisibility::Whole : MugVisibility::Partly;
}

// The views the map is made of: three rings around the path's side of the cup, none on the path.
inline std::vector<TooN::SE3<float>> cupMapViews(const MugModel& cup) {
    std::vector<TooN::SE3<float>> views;
    for (const float el : {14.0f, 42.0f, 60.0f})
        for (int az = 130; az <= 330; az += 20) views.push_back(cupView(cup, static_cast<float>(az), el, 3.0f));
    return views;
}

// The cup's model: mug.obj in its folder, made once per build.
inline std::optional<std::filesystem::path> cupModel() {
    const std::filesystem::path maker = norvaso::testing::testData("objecttracking/make_textured_mug.py");
    const std::optional<std::filesystem::path> print = norvaso::testing::skimageImage("astronaut.png");
    if (!print) return std::nullopt;
    return norvaso::testing::sharedMaterial("cup_model", {maker}, [&](const std::filesystem::path& dir) {
        return norvaso::testing::runCommand("/usr/bin/python3 " + norvaso::testing::shellQuoted(maker) + ' ' +
                                            norvaso::testing::shellQuoted(dir) + ' ' +
                                            norvaso::testing::shellQuoted(*print) + " 0.45 0.8") == 0;
    });
}

// Renders frames `first` to `last` of the path into a folder of the shared material named after
// their poses, once per build; frame i is sequenceFile(dir, i - first). Tests render the windows
// they follow, the whole path only when asked for it.
inline std::optional<std::filesystem::path> cupWindow(const MugModel& cup, int first, int last) {
    std::string poses;
    for (int i = first; i <= last; ++i) {
        const CupFrame f = cupSequenceFrame(cup, i);
        poses += floorRenderPoseLine(f.pose, f.blurX, 0.0f, f.boardTo);
    }
    return renderedMugFrames(cup, "cup_path_" + std::to_string(first) + "_", poses);
}

struct CupMaterial {
    MugModel cup;
    std::filesystem::path views;  // the map views
    norvaso::testing::TempDir folder;
    std::filesystem::path hybridCollection;  // with the edge model
    std::filesystem::path plainCollection;   // descriptors alone
    std::shared_ptr<const Map> asRead;       // the hybrid map as read back
    std::shared_ptr<MapCollection> collection;  // the hybrid collection as read back
};

inline void buildCupMap(MapCollection& collection, const MugModel& cup, const std::filesystem::path& views,
                        bool withEdges) {
    NVRandGen::configure(NVRandGen::SeedFixed);
    Map& map = collection[collection.expand()];
    {
        MapWriter writer(map);
        writer.setName("cup");
        writer.useUnifiedCoordSystem(true);  // the points are in the renderer's frame already
        const std::vector<MapPoint> points = addBoxViews(
            writer, cupMapViews(cup),
            [&views](std::size_t v) { return sequenceKeyFrame(sequenceFile(views, static_cast<int>(v))); },
            [&cup](const TooN::SE3<float>& pose, const TooN::Vector<2, float>& pixel) {
                return meshSurfacePoint(*cup.mesh, cup.size(), pose, pixel);
            },
            0.0035f * cup.size());
        writer.buildForest(points, 8, -1);
        writer.updateMapScale();
        writer.setGood(true);
    }
    if (!withEdges) return;
    auto model = std::make_shared<EdgeModel>();
    std::shared_ptr<Mesh> lines = loadTexturedMesh(cup.obj);
    model->lineModel = lineModelOf(*lines, 0.02f * cup.size());
    model->mesh = lines;
    map.edgeModel = model;
}

// The cup, its map views and its two collection files; made once per program (asRead empty when
// the material could not be made); not for concurrent calls.
inline const CupMaterial& cupMaterialAndMap() {
    static const std::unique_ptr<CupMaterial> made = [] {
        auto m = std::make_unique<CupMaterial>();
        const std::optional<std::filesystem::path> model = cupModel();
        if (!model) return m;
        m->cup.obj = *model / "mug.obj";
        m->cup.mesh = loadTexturedMesh(m->cup.obj);
        if (!m->cup.mesh) return m;
        std::string poses;
        for (const TooN::SE3<float>& view : cupMapViews(m->cup)) poses += floorRenderPoseLine(view, 0.0f, 0.0f, 0.0f);
        const std::optional<std::filesystem::path> views = renderedMugFrames(m->cup, "cup_views_", poses);
        if (!views) return m;
        m->views = *views;
        for (const bool withEdges : {true, false}) {
            MapCollection collection;
            buildCupMap(collection, m->cup, *views, withEdges);
            collection.prepareForClassification(true);
            const std::filesystem::path file = m->folder / (withEdges ? "cup.nvo" : "cup_plain.nvo");
            auto read = std::make_shared<MapCollection>();
            if (!writeMapCollectionFile(collection, file.string()) ||
                readMapCollectionFile(file.string(), *read) != MapCollectionReadResult::Read || read->size() != 1 ||
                static_cast<bool>((*read)[0].edgeModel) != withEdges)
                return m;
            (withEdges ? m->hybridCollection : m->plainCollection) = file;
            if (withEdges) {
                auto map = std::make_shared<Map>();
                map->copyDetachedFrom((*read)[0]);
                m->asRead = std::move(map);
                m->collection = std::move(read);
            }
        }
        return m;
    }();
    return *made;
}

// A window of the path's rendered frames: frame i (first to last) as a file.
struct CupFrames {
    int first = 0;
    std::filesystem::path dir;
    std::filesystem::path file(int i) const { return sequenceFile(dir, i - first); }
};

// Frame i of the path as the tracker's key frame, in its light, with sensor noise: described as a
// test describes a frame (ORB features, unblurred gradients), or, with `engine`, as the engine
// describes one for a hybrid map (KeyFrame::computeHybrid: gradients of the blurred picture).
inline KeyFrame cupPathKeyFrame(const CupMaterial& material, const CupFrames& frames, int i, bool engine = false) {
    const CupFrame f = cupSequenceFrame(material.cup, i);
    if (!engine)
        return dimmedKeyFrame(frames.file(i), f.light, f.lightCentre, static_cast<std::uint32_t>(1000 + i));
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(dimmedPicture(frames.file(i), f.light, f.lightCentre, static_cast<std::uint32_t>(1000 + i)));
    frame.computeHybrid(4, 700, nullptr, nullptr);
    frame.setCameraModel(sequenceCamera());
    return frame;
}

// Frame i as the camera hands it to the SDK.
inline Image<unsigned char> cupPathPicture(const CupMaterial& material, const CupFrames& frames, int i) {
    const CupFrame f = cupSequenceFrame(material.cup, i);
    return dimmedPicture(frames.file(i), f.light, f.lightCentre, static_cast<std::uint32_t>(1000 + i));
}

// Follows frames `first` to `last` with trackers `make` gives, as followMugPath does: with
// `restart`, a tracker is started at the true pose of a frame that shows some of the cup whenever
// there is none (a relocaliser that never errs); without, only on frame `first`. A tracker is
// dropped when it gives up, or with `dropWhenLost` on its first frame not reported tracked.
// `perFrame` (may be empty) hears of every frame: its index and the pose reported (nothing when
// none).
inline MugPathCounts followCupPath(const CupMaterial& material, int first, int last, bool restart,
                                   const std::function<std::unique_ptr<TrackerBase>()>& make, bool dropWhenLost,
                                   const std::function<KeyFrame(int)>& key,
                                   const std::function<void(int, const std::optional<TooN::SE3<float>>&)>& perFrame = {}) {
    MugPathCounts counts;
    std::unique_ptr<TrackerBase> tracker;
    for (int i = first; i <= last; ++i) {
        ++counts.frames;
        KeyFrame keyFrame = key(i);
        const TooN::SE3<float> truth = cupSequenceFrame(material.cup, i).pose;
        const MugVisibility visible = cupVisibility(material.cup, i);
        if (tracker == nullptr && visible != MugVisibility::None && (restart || i == first)) {
            tracker = make();
            tracker->init(640, 480, sequenceMetadata());
            InitResult result;
            result.type = 3;
            result.pose = truth;
            result.keyFrame = std::make_shared<KeyFrame>(keyFrame);
            result.secondKeyFrame = result.keyFrame;
            tracker->initTracking(result);
        }
        std::optional<TooN::SE3<float>> reported;
        if (tracker != nullptr) {
            tracker->prepareForNextFrame(Layer<unsigned char>());
            const bool active = tracker->run(keyFrame);
            const TargetState& state = tracker->getTargetState();
            if (state.isTracked) {
                reported = mugReportedPose(state);
                const auto [share, pixels] = mugPoseError(material.cup, *reported, truth);
                counts.add(i, share, pixels, visible);
            }
            if (!active || (dropWhenLost && !state.isTracked)) tracker.reset();
        }
        if (perFrame) perFrame(i, reported);
    }
    return counts;
}

}  // namespace ostrel::testing
