#pragma once

// The hybrid tracker's second real model: assimp-testmodels' textured spider standing on a floor of
// printed text, rendered by POV-Ray along a known camera path
// (testdata/objecttracking/render_model_on_floor.py) with the box sequence's camera: a smooth
// turn, a fast swing with motion blur, a board hiding part of the spider, and the view turning
// away. The object map is made from other views of the same scene with their true poses: each ORB feature that
// lies on the spider is placed where its viewing ray first meets the mesh; the edge model comes
// from the mesh's creases. Written with the collection writer and read back.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/map/collection/map_collection.h"
#include "vision/map/collection/map_collection_file.h"
#include "vision/map/container/box_views_map_testing.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/edge_model_testing.h"
#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/tracking/hybrid_sequence_testing.h"
#include "vision/objecttracking/tracking/template_sequence_testing.h"

namespace ostrel::testing {

// The path's stages: a smooth turn, a fast swing of the view with motion blur, the spider partly
// hidden by a board, a settled view, and the view turning away until the spider has left it.
inline constexpr int kSpiderFastFrom = 36, kSpiderPartlyHiddenFrom = 48, kSpiderSettledFrom = 56,
                     kSpiderLeavingFrom = 58, kSpiderFrames = 74;
inline const char* const kSpiderObj = "/usr/share/assimp/models/OBJ/spider.obj";

// The spider's mesh as read, with its bounding sphere; loaded once per program.
inline const std::shared_ptr<Mesh>& spiderMesh() {
    static const std::shared_ptr<Mesh> mesh = loadTexturedMesh(kSpiderObj);
    return mesh;
}

inline SequenceVec3 spiderCentre() { return spiderMesh()->meshScale.bSphereCenter; }
inline float spiderSize() { return 2.0f * spiderMesh()->meshScale.bSphereRadius; }

// A camera at `distance` radii from `centre` of a model `size` across, turned by `azimuth` from
// its -z side and lifted by `elevation` above it, upright: the model's +y is up in the picture.
inline TooN::SE3<float> uprightModelView(const SequenceVec3& centre, float size, float azimuth, float elevation,
                                         float distance) {
    const float az = azimuth * std::numbers::pi_v<float> / 180.0f, el = elevation * std::numbers::pi_v<float> / 180.0f;
    const SequenceVec3 eye = centre + 0.5f * distance * size *
                                          sequenceVector(std::sin(az) * std::cos(el), std::sin(el), -std::cos(az) * std::cos(el));
    // lookAt turns the model's +y down the picture: half a turn about the optical axis.
    TooN::Matrix<3, 3, float> halfTurn = TooN::Identity;
    halfTurn(0, 0) = halfTurn(1, 1) = -1.0f;
    return TooN::SE3<float>(TooN::SO3<float>(halfTurn), sequenceVector(0.0f, 0.0f, 0.0f)) * lookAt(eye, centre);
}

// The spider's view (its +y is the spider's up).
inline TooN::SE3<float> spiderView(float azimuth, float elevation, float distance) {
    return uprightModelView(spiderCentre(), spiderSize(), azimuth, elevation, distance);
}

// The camera's focal length in pixels (horizontal field of view 60 degrees over 640 pixels).
inline float spiderFocalLength() { return 320.0f / std::tan(std::numbers::pi_v<float> / 6.0f); }

// How far the view has turned away from the spider at frame i, as the image motion it causes in
// pixels (positive: the spider moves right). The fast stage swings the view out and back over 12
// frames with a smooth start and end, about 25 pixels per frame at its peak; the leaving stage
// speeds up by 7.5 pixels per frame over six frames and keeps 45, until the spider (about 350
// pixels wide, in the middle) is out of the picture.
inline float spiderPan(int i) {
    if (i >= kSpiderFastFrom && i < kSpiderPartlyHiddenFrom) {
        const float t = static_cast<float>(i - (kSpiderFastFrom - 1));
        return -95.0f * 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * t / 12.0f));
    }
    float shift = 0.0f;
    for (int k = 1; k <= i - (kSpiderLeavingFrom - 1); ++k) shift += std::min(7.5f * static_cast<float>(k), 45.0f);
    return shift;
}

struct SpiderFrame {
    TooN::SE3<float> pose;
    float blurX = 0.0f;                      // image motion during the exposure, in pixels
    float boardFrom = 0.0f, boardTo = 0.0f;  // shares of the image width
};

// The sequence: a smooth turn of a degree per frame around the spider, seen from above, with the
// view turned away from it by spiderPan. Its elevation is none of the map views': a frame taken
// from a view's own pose matches that view's points to the last bit, a case of its own (the
// views' frames are rendered too). A frame of the fast and leaving stages is blurred by its
// motion over half a frame's time, centred on its pose.
inline SpiderFrame spiderSequenceFrame(int i) {
    SpiderFrame f;
    const TooN::SE3<float> view = spiderView(-25.0f + static_cast<float>(i), 30.0f, 2.0f);
    const float turn = std::atan(spiderPan(i) / spiderFocalLength());
    f.pose = TooN::SE3<float>(TooN::SO3<float>(sequenceVector(0.0f, turn, 0.0f)), sequenceVector(0.0f, 0.0f, 0.0f)) * view;
    if (i >= kSpiderFastFrom) f.blurX = 0.25f * (spiderPan(i + 1) - spiderPan(i - 1));
    if (i >= kSpiderPartlyHiddenFrom && i < kSpiderSettledFrom) f.boardFrom = 0.0f, f.boardTo = 0.42f;
    return f;
}

inline TooN::SE3<float> spiderFrame(int i) { return spiderSequenceFrame(i).pose; }

// How much of the spider frame i shows: the share of its mesh's vertices projected into the
// picture and not behind the board. The tips of its front legs reach below the picture's bottom
// edge from the start (1 to 2 % of the vertices): the spider counts as wholly visible with 97 %.
enum class SpiderVisibility { Whole, Partly, None };
inline SpiderVisibility spiderVisibility(int i) {
    const SpiderFrame f = spiderSequenceFrame(i);
    const CameraModel_<float> camera = sequenceCamera();
    std::size_t shown = 0;
    const std::vector<Vertex>& vertices = spiderMesh()->vertices;
    for (const Vertex& v : vertices) {
        const SequenceVec3 p = f.pose * v.position;
        const float x = camera.cameraParams[0] * p[0] / p[2] + camera.cameraParams[2];
        const float y = camera.cameraParams[1] * p[1] / p[2] + camera.cameraParams[3];
        const bool inPicture = p[2] > 0.0f && x >= 0.0f && x <= 639.0f && y >= 0.0f && y <= 479.0f;
        const bool behindBoard = x >= f.boardFrom * 640.0f && x < f.boardTo * 640.0f;
        shown += inPicture && !behindBoard ? 1 : 0;
    }
    if (shown == 0) return SpiderVisibility::None;
    return static_cast<float>(shown) >= 0.97f * static_cast<float>(vertices.size()) ? SpiderVisibility::Whole
                                                                                     : SpiderVisibility::Partly;
}

// The views the map is made of: three rings in front of and above the spider, around the path.
inline std::vector<TooN::SE3<float>> spiderMapViews() {
    std::vector<TooN::SE3<float>> views;
    for (const float el : {20.0f, 35.0f, 50.0f})
        for (int az = -70; az <= 50; az += 20) views.push_back(spiderView(static_cast<float>(az), el, 2.0f));
    return views;
}

// Möller-Trumbore: the distance along `direction` (in its lengths) at which the ray from `origin`
// crosses the triangle a, b, c (either side); nothing when it misses it, runs parallel to it or
// crosses it behind the origin.
inline std::optional<float> rayTriangleDistance(const SequenceVec3& origin, const SequenceVec3& direction,
                                                const SequenceVec3& a, const SequenceVec3& b, const SequenceVec3& c) {
    const SequenceVec3 ab = b - a, ac = c - a;
    const SequenceVec3 p = direction ^ ac;
    const float determinant = ab * p;
    if (std::fabs(determinant) < 1e-12f) return std::nullopt;
    const float inverse = 1.0f / determinant;
    const SequenceVec3 s = origin - a;
    const float u = (s * p) * inverse;
    if (u < 0.0f || u > 1.0f) return std::nullopt;
    const SequenceVec3 q = s ^ ab;
    const float v = (direction * q) * inverse;
    if (v < 0.0f || u + v > 1.0f) return std::nullopt;
    const float t = (ac * q) * inverse;
    if (!(t > 0.0f)) return std::nullopt;
    return t;
}

// The nearest crossing of the ray with any of the mesh's faces (each a fan of triangles).
inline std::optional<float> rayMeshDistance(const Mesh& mesh, const SequenceVec3& origin, const SequenceVec3& direction) {
    // A ray that misses the mesh's bounding sphere (when it has one) meets none of its faces.
    const float radius = mesh.meshScale.bSphereRadius;
    if (radius > 0.0f) {
        const SequenceVec3 toCentre = mesh.meshScale.bSphereCenter - origin;
        const float along = (toCentre * direction) / (direction * direction);
        const SequenceVec3 off = toCentre - along * direction;
        if (off * off > 1.0001f * radius * radius) return std::nullopt;
    }
    float nearest = std::numeric_limits<float>::max();
    for (const Polygon& face : mesh.faces) {
        const std::vector<int>& corners = face.vertexIndices;
        for (std::size_t k = 1; k + 1 < corners.size(); ++k) {
            const std::optional<float> t =
                rayTriangleDistance(origin, direction, mesh.vertices[static_cast<std::size_t>(corners[0])].position,
                                    mesh.vertices[static_cast<std::size_t>(corners[k])].position,
                                    mesh.vertices[static_cast<std::size_t>(corners[k + 1])].position);
            if (t && *t < nearest) nearest = *t;
        }
    }
    return nearest < std::numeric_limits<float>::max() ? std::optional<float>(nearest) : std::nullopt;
}

// Where the pixel's ray first meets `mesh` (of `size` across), seen from `pose`; nothing when it
// misses, or when a ray 3 pixels to any side misses or lands at another depth (more than 2 % of
// the size away): near the outline or a part in front of another, the feature may belong to what
// lies behind.
inline std::optional<SequenceVec3> meshSurfacePoint(const Mesh& mesh, float size, const TooN::SE3<float>& pose,
                                                    const TooN::Vector<2, float>& pixel) {
    const CameraModel_<float> camera = sequenceCamera();
    const TooN::SO3<float> toModel = pose.get_rotation().inverse();
    const SequenceVec3 origin = -(toModel * pose.get_translation());
    const auto ray = [&](float x, float y) {
        return toModel * sequenceVector((x - camera.cameraParams[2]) / camera.cameraParams[0],
                                        (y - camera.cameraParams[3]) / camera.cameraParams[1], 1.0f);
    };
    const SequenceVec3 direction = ray(pixel[0], pixel[1]);
    const std::optional<float> t = rayMeshDistance(mesh, origin, direction);
    if (!t) return std::nullopt;
    // Depth along the optical axis: every ray's direction has camera z 1.
    const float tolerance = 0.02f * size;
    constexpr float kSides[4][2] = {{3.0f, 0.0f}, {-3.0f, 0.0f}, {0.0f, 3.0f}, {0.0f, -3.0f}};
    for (const auto& side : kSides) {
        const std::optional<float> near = rayMeshDistance(mesh, origin, ray(pixel[0] + side[0], pixel[1] + side[1]));
        if (!near || std::fabs(*near - *t) > tolerance) return std::nullopt;
    }
    return origin + *t * direction;
}

inline std::optional<SequenceVec3> spiderSurfacePoint(const TooN::SE3<float>& pose, const TooN::Vector<2, float>& pixel) {
    return meshSurfacePoint(*spiderMesh(), spiderSize(), pose, pixel);
}

// A line of render_model_on_floor.py's poses: the pose, the image motion during the exposure
// (x, then y, which these paths keep 0) and the board's edges as shares of the picture's width.
inline std::string floorRenderPoseLine(const TooN::SE3<float>& pose, float blurX, float boardFrom, float boardTo) {
    std::ostringstream line;
    line.precision(9);
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) line << R(r, c) << ' ';
    for (int k = 0; k < 3; ++k) line << pose.get_translation()[k] << ' ';
    line << blurX << " 0 " << boardFrom << ' ' << boardTo << '\n';
    return line.str();
}

// The sequence's frames, then the map views, rendered once per build: frame i is
// sequenceFile(dir, i), map view v is sequenceFile(dir, kSpiderFrames + v).
inline std::optional<std::filesystem::path> spiderMaterial() {
    std::string poses;
    const auto add = [&poses](const TooN::SE3<float>& pose, float blurX, float boardFrom, float boardTo) {
        poses += floorRenderPoseLine(pose, blurX, boardFrom, boardTo);
    };
    for (int i = 0; i < kSpiderFrames; ++i) {
        const SpiderFrame f = spiderSequenceFrame(i);
        add(f.pose, f.blurX, f.boardFrom, f.boardTo);
    }
    for (const TooN::SE3<float>& view : spiderMapViews()) add(view, 0.0f, 0.0f, 0.0f);
    const std::filesystem::path script = norvaso::testing::testData("objecttracking/render_model_on_floor.py");
    const std::filesystem::path model = norvaso::testing::testData("objecttracking/render_textured_sequence.py");
    const std::optional<std::filesystem::path> floor = norvaso::testing::skimageImage("text.png");
    if (!floor || !spiderMesh()) return std::nullopt;
    return norvaso::testing::sharedMaterial(
        "hybrid_spider_sequence_" + std::to_string(std::hash<std::string>{}(poses) % 1000000007u), {script, model},
        [&](const std::filesystem::path& dir) {
            std::ofstream(dir / "poses") << poses;
            std::ostringstream command;
            // The spider stands on the floor at its lowest point (model y up), the floor's picture
            // repeating every 100 units: about 40 % of the spider's size.
            command << "/usr/bin/python3 " << norvaso::testing::shellQuoted(script) << ' ' << norvaso::testing::shellQuoted(kSpiderObj)
                    << ' ' << norvaso::testing::shellQuoted(dir) << ' ' << norvaso::testing::shellQuoted(dir / "poses") << ' '
                    << norvaso::testing::shellQuoted(*floor) << ' ' << spiderMesh()->meshScale.yMin << " 100";
            return norvaso::testing::runCommand(command.str()) == 0;
        });
}

// The spider's map: its features on the mesh, those of several views within 0.35 % of the size
// of each other (the box map's 6 mm) with the closest descriptor merged; the edge model from the
// mesh's creases, an edge point every 2 % of the size; read back from its file. Empty when the
// material could not be made. Made once per program; not for concurrent calls.
inline const SequenceMaterial& spiderMaterialAndMap() {
    static const std::unique_ptr<SequenceMaterial> made = [] {
        auto m = std::make_unique<SequenceMaterial>();
        NVRandGen::configure(NVRandGen::SeedFixed);
        const std::optional<std::filesystem::path> dir = spiderMaterial();
        if (!dir || !spiderMesh()) return m;
        m->frames = *dir;
        MapCollection collection;
        Map& map = collection[collection.expand()];
        {
            MapWriter writer(map);
            writer.setName("spider");
            writer.useUnifiedCoordSystem(true);  // the points are in the renderer's frame already
            const std::vector<MapPoint> points = addBoxViews(
                writer, spiderMapViews(),
                [&dir](std::size_t v) { return sequenceKeyFrame(sequenceFile(*dir, kSpiderFrames + static_cast<int>(v))); },
                spiderSurfacePoint, 0.0035f * spiderSize());
            writer.buildForest(points, 8, -1);
            writer.updateMapScale();
            writer.setGood(true);
        }
        auto model = std::make_shared<EdgeModel>();
        std::shared_ptr<Mesh> mesh = loadTexturedMesh(kSpiderObj);
        if (!mesh) return m;
        model->lineModel = lineModelOf(*mesh, 0.02f * spiderSize());
        model->mesh = mesh;
        map.edgeModel = model;
        ReadBackMap read = writtenAndReadBack(collection, "spider.nvo");
        m->asRead = std::move(read.map);
        m->collection = std::move(read.collection);
        return m;
    }();
    return *made;
}

// The largest distance between a corner of the mesh's bounding box placed by `estimate` and by
// `truth` (camera frame), as a share of the spider's size (its bounding sphere's diameter).
inline float spiderPoseError(const TooN::SE3<float>& estimate, const TooN::SE3<float>& truth) {
    const MeshScale& s = spiderMesh()->meshScale;
    float worst = 0.0f;
    for (int c = 0; c < 8; ++c) {
        const SequenceVec3 corner =
            sequenceVector((c & 1) ? s.xMax : s.xMin, (c & 2) ? s.yMax : s.yMin, (c & 4) ? s.zMax : s.zMin);
        const SequenceVec3 d = estimate * corner - truth * corner;
        worst = std::max(worst, std::sqrt(d * d));
    }
    return worst / spiderSize();
}

}  // namespace ostrel::testing
