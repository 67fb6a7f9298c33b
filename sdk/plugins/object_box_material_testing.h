#pragma once

// The object trackers' real material, for their end-to-end test and the render-loop benchmark:
// the hybrid tracker's scene of a box with a python3-skimage photograph on each face
// (testdata/objecttracking/render_sequence.py) rendered along a camera path of its own, the map
// views of that scene, and a map collection file of the box that the project's writer made from
// those views with their true poses, with a cut-off copy and a hybrid one (the box's edge model
// added).

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/image.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/map/collection/map_collection.h"
#include "vision/map/collection/map_collection_file.h"
#include "vision/map/container/box_views_map_testing.h"
#include "vision/objecttracking/tracking/hybrid_sequence_testing.h"

namespace norvaso::object_box_testing {

namespace fs = std::filesystem;
namespace ot = ostrel::testing;

// The camera path: it circles the box from azimuth -20 degrees half a degree per frame, 25
// degrees above it at distance 3, then turns away 0.12 units further per frame (some 24 pixels of
// motion), so that the box leaves the view to the left and is wholly gone by the last frames.
inline constexpr int kOrbitFrames = 30;
inline constexpr int kPanFrames = 32;
inline constexpr int kPathFrames = kOrbitFrames + kPanFrames;

inline TooN::SE3<float> pathPose(int i) {
    const int orbit = std::min(i, kOrbitFrames - 1);
    const ot::SequenceVec3 centre = ot::sequenceCentre(-20.0f + 0.5f * static_cast<float>(orbit), 25.0f, 3.0f);
    ot::SequenceVec3 target = TooN::Zeros;
    if (i >= kOrbitFrames) target[0] = 0.12f * static_cast<float>(i - kOrbitFrames + 1);
    return ot::lookAt(centre, target);
}

// A grey picture as the camera hands it over: NV21 with neutral chroma.
struct BoxCameraPicture {
    std::vector<unsigned char> bytes;

    explicit BoxCameraPicture(const fs::path& png) {
        ostrel::Image<unsigned char> image, grey;
        ostrel::Image<unsigned char>::loadFromFile(png.string(), image);
        ostrel::Image<unsigned char>::convertToGreyscale(image, grey);
        take(grey);
    }
    // A 640 x 480 grey picture (other sizes leave the bytes empty).
    explicit BoxCameraPicture(const ostrel::Image<unsigned char>& grey) { take(grey); }
    sdk::CameraFrame frame(long id) const {
        constexpr unsigned kLuma = 640 * 480;
        return sdk::CameraFrame(id, id * 33'333'333LL, ot::sequenceMetadata(),
                                {sdk::CameraFramePlane(bytes.data(), kLuma, 1, 640),
                                 sdk::CameraFramePlane(bytes.data() + kLuma, kLuma / 2, 2, 640)});
    }

private:
    void take(const ostrel::Image<unsigned char>& grey) {
        if (grey.width != 640 || grey.height != 480) return;
        bytes.assign(640 * 480 * 3 / 2, 128);
        for (int y = 0; y < 480; ++y)
            std::copy_n(grey.ptr(0, y), 640, bytes.begin() + static_cast<std::ptrdiff_t>(y) * 640);
    }
};

// The path's frames (frame%03d.png 0..kPathFrames-1), then the map views, made once per build
// with the hybrid tracker's scene script; the map views are the ones its sequence shares.
inline std::optional<fs::path> renderedBox() {
    std::string poses;
    for (int i = 0; i < kPathFrames; ++i) poses += ot::sequencePoseLine(pathPose(i), 0.0f, 0.0f, 0.0f);
    // The name also carries the map views' poses: other views are another map.
    std::string named = poses;
    for (const TooN::SE3<float>& view : ot::sequenceMapViews()) named += ot::sequencePoseLine(view, 0.0f, 0.0f, 0.0f);
    return norvaso::testing::sharedMaterial(
        "object_end_to_end_box_" + std::to_string(std::hash<std::string>{}(named) % 1000000007u),
        {norvaso::testing::testData("objecttracking/render_sequence.py")}, [&](const fs::path& dir) {
            return ot::renderBoxScene(dir, poses) && ot::placeBoxMapViews(dir, kPathFrames);
        });
}

// The box's map of descriptors from the map views with their true poses, with the edge model of
// box.obj's creases when `edges` holds (a hybrid map), written as a map collection file by the
// project's writer.
inline bool writeBoxCollection(const fs::path& frames, const std::string& path, bool edges) {
    ::NVRandGen::configure(::NVRandGen::SeedFixed);  // the forest: the same map every run
    ostrel::MapCollection collection;
    {
        ostrel::MapWriter writer(collection[collection.expand()]);
        writer.setName("box");
        writer.useUnifiedCoordSystem(true);  // the points are in the renderer's frame already
        const std::vector<ostrel::MapPoint> points = ot::addBoxViews(
            writer, ot::sequenceMapViews(),
            [&frames](std::size_t v) {
                return ot::renderedKeyFrame(ot::sequenceFile(frames, kPathFrames + static_cast<int>(v)),
                                            ot::sequenceCamera());
            },
            ot::sequenceBoxPoint);
        writer.buildForest(points, 8, -1);
        writer.updateMapScale();
        writer.setGood(true);
    }
    if (edges) {
        auto model = std::make_shared<ostrel::EdgeModel>();
        auto mesh = std::make_shared<ostrel::Mesh>();
        {
            norvaso::testing::CapturedFd out(1);  // the reader reports on standard output
            if (!mesh->loadFromOBJ("/usr/share/assimp/models/OBJ/box.obj")) return false;
        }
        model->lineModel = ot::lineModelOf(*mesh, 0.04f);
        model->mesh = mesh;
        collection[0].edgeModel = model;
    }
    collection.prepareForClassification(true);
    return ostrel::writeMapCollectionFile(collection, path);
}

// The rendered path, its truth and frames, and the collection with its cut-off copy.
struct BoxMaterial {
    std::vector<TooN::SE3<float>> truth;
    std::vector<BoxCameraPicture> frames;
    norvaso::testing::TempDir folder;
    fs::path collection, truncated;
    // The same map with the box's edge model: the engine follows it with the hybrid tracker.
    fs::path hybrid;
};

// Made once per program (the pictures are read with the image library, which the caller keeps
// initialised); null when POV-Ray or the photographs are missing or a step failed.
inline const BoxMaterial* boxMaterial() {
    static const std::unique_ptr<const BoxMaterial> made = []() -> std::unique_ptr<const BoxMaterial> {
        if (!norvaso::testing::haveProgram("povray") || !norvaso::testing::skimageImage("astronaut.png")) return nullptr;
        const std::optional<fs::path> dir = renderedBox();
        if (!dir) return nullptr;
        auto m = std::make_unique<BoxMaterial>();
        for (int i = 0; i < kPathFrames; ++i) {
            m->truth.push_back(pathPose(i));
            m->frames.emplace_back(ot::sequenceFile(*dir, i));
            if (m->frames.back().bytes.empty()) return nullptr;
        }
        m->collection = m->folder / "box.nvo";
        m->truncated = m->folder / "truncated.nvo";
        m->hybrid = m->folder / "box_hybrid.nvo";
        if (!writeBoxCollection(*dir, m->collection.string(), false) ||
            !writeBoxCollection(*dir, m->hybrid.string(), true))
            return nullptr;
        fs::copy_file(m->collection, m->truncated);
        fs::resize_file(m->truncated, fs::file_size(m->collection) / 2);
        return m;
    }();
    return made.get();
}

}  // namespace norvaso::object_box_testing
