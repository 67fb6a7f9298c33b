// Hostile bytes read as a stored SLAM map (with its relationship, forest, edge model, mesh and
// neural object model) by template and by events, and as a map's content summary. A read may
// refuse the map or load it; a loaded (good) map is then walked by every query, taken up by a
// tracker's working set (refreshed around a key frame and to the whole map) and selected from
// at two poses, taken up by a key-frame mapper that extends it (map information, one local
// bundle adjustment around its first key frame, points fixed) whose cloud goes through one
// synchronous plane detection and a hit test, its edge model set up for a
// camera (with a renderer that needs no GPU), prepared, refreshed, selected and matched at two
// poses and its statistics written, the map changed by the writer operations and written
// again, so that whatever a load accepted is safe to use.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/layer_fuzzing.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/free_image_test_user.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/map/container/map.h"
#include "vision/mapping/mappers/travimo.h"
#include "vision/mapping/planes/reconstruction_service.h"
#include "vision/mapping/state.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/fake_edge_model_renderer.h"
#include "vision/objecttracking/gradient_match_image.h"
#include "vision/slam/init_result.h"
#include "vision/slam/points/sd_tracking_point_selector.h"

namespace {

using norvaso::fuzzing::readBothWays;

// What a tracker does with a loaded map before its first frames: its points around the first
// key frame, then the whole map, selected by every kind of pass from the key frame's pose and
// from a pose beside it.
void track(ostrel::Map& map) {
    ostrel::SDTrackingPointManager manager(map);
    manager.trackMode = 11;
    auto mask = std::make_shared<ostrel::Image<unsigned char>>(640, 480, nullptr, ostrel::FrameColorSpaceGreyscale);
    auto region = std::make_shared<norvaso::sdk::Rectangle<int>>();
    ostrel::SDTrackingPointSelector selector(manager, mask, region);
    ostrel::CameraModel_<float> camera;
    camera.setupCameraFOV(640, 480, 60.0f);
    selector.setCameraModel(camera, 1.0f);
    const TooN::SE3<float> first = map.keyFrames.empty() ? TooN::SE3<float>() : map.keyFrames.front().getCamFromWorld();
    const TooN::SE3<float> beside = TooN::SE3<float>(TooN::makeVector(0.1f, 0.0f, 0.0f, 0.0f, 0.2f, 0.0f)) * first;
    manager.updateLocalTrackingPoints(first);
    selector.updateSelection(first, 38, true);
    for (const auto& p : selector.selectedPoints) p->isInlier = true;
    selector.updateSelection(first, 32 | 4 | 64 | 16, false);
    manager.updateToTrackingPointsOfFullMap();
    selector.updateSelection(beside, 1 | 8, false);
    for (const auto& p : selector.selectedPoints) p->isInlier = true;
    selector.updateSelection(beside, 0, false);
    manager.resetAllTrackingPoints();
    manager.cleanupCachedMapPoints();
}

// What instant tracking does with a saved scene's cloud: one plane-detection pass, the planes of
// the state and a hit test through the middle of a camera at the first key frame's pose.
void detectPlanes(ostrel::CachedMapInfo& info, const ostrel::Map& map) {
    ostrel::ReconstructionService planes(true);
    const float gravity[3] = {0.0f, 1.0f, 0.0f};
    planes.setGravity(gravity);
    planes.setPlaneFilter(static_cast<ostrel::PlaneType>(15));
    planes.setPlaneDetectionMode(ostrel::PlaneDetection::ModeConvexHullAndTriangulation);
    ostrel::TargetState instant;
    instant.targetName = "instant";
    instant.isTracked = true;
    const TooN::SE3<float> pose = map.keyFrames.empty() ? TooN::SE3<float>() : map.keyFrames.front().getCamFromWorld();
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) instant.targetMatrix[static_cast<std::size_t>(4 * c + r)] = pose.get_rotation().get_matrix()(r, c);
        instant.targetMatrix[static_cast<std::size_t>(12 + c)] = pose.get_translation()[c];
    }
    instant.targetMatrix[15] = 1.0f;
    const float projection[16] = {1.3f, 0, 0, 0, 0, 1.7f, 0, 0, 0, 0, -1.002f, -1, 0, 0, -0.2f, 0};
    planes.update(instant, projection);
    planes.updateMapInfo(info);
    ostrel::State state;
    planes.updateState(state);
    Eigen::Vector3f hit;
    planes.getSceneHitPoint(0.5f, 0.5f, info.pointCloud, hit);
    ostrel::InternalStats stats;
    stats.pointCloudEvolution.resize(1);
    planes.updateInternalStats(stats, -1);
}

// What a tracker that extends a stored map (mode 11) has its mapper do: take the map up, adjust
// around the first key frame, hand out the cloud (to plane detection too), and fix the points.
void extend(ostrel::Map& map) {
    ostrel::SDTrackingPointManager manager(map);
    manager.trackMode = 11;
    ostrel::Travimo mapper(map, &manager, true, 1);
    ostrel::InitResult found;
    found.type = 3;
    mapper.initActiveMap(found);
    mapper.refreshMapInfo();
    if (!map.keyFrames.empty()) mapper.localBundleAdjustment(map.keyFrames.front());
    std::vector<ostrel::PointXYZ> cloud;
    mapper.getPointCloud(cloud);
    ostrel::CachedMapInfo info;
    mapper.getMapInfo(info);
    detectPlanes(info, map);
    mapper.fixMapPoints();
    mapper.resetAndStopMapping();
}

// A small edge image with a few edges in every direction on both levels.
const ostrel::GradientMatchImage& edgeImage() {
    static const ostrel::GradientMatchImage image = [] {
        ostrel::GradientMatchImage edges({{640, 480}, {160, 120}});
        for (auto& level : edges.levels) {
            const int width = level.magnitude.width;
            for (int i = 0; i < width * level.magnitude.height; i += 37) {
                level.magnitude.data[i] = 150.0f;
                level.normalX.data[i] = (i / width) % 2 == 0 ? 0.6f : -1.0f;
                level.normalY.data[i] = (i / width) % 2 == 0 ? 0.8f : 0.0f;
            }
        }
        return edges;
    }();
    return image;
}

void useEdgeModel(ostrel::EdgeModel& model) {
    static const ostrel::testing::FakeRendererFactory renderers;
    ostrel::CameraModel_<float> camera;
    camera.setupCameraFOV(640, 480, 60.0f);
    model.init(640, 480, camera);
    // The first selection runs before any projection: on the positions the map stored.
    const TooN::SE3<float> poses[] = {
        TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, 2.0f)),
        TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.3f, -0.2f, 0.1f)), TooN::makeVector(0.1f, 0.0f, 3.0f)),
    };
    for (const TooN::SE3<float>& pose : poses) {
        model.prepareProjectedLineModel(pose);
        model.selectEdgeTrackingPoints();
        model.refreshProjectedLineModel(pose);
        model.selectEdgeTrackingPoints();
        model.visualize();
        edgeImage().matchEdgePoints(model.selectedEdgePoints, 8.0f, 64.0f, 10.0f, 0);
        edgeImage().matchEdgePoints(model.lineModel, 40.0f, 1e9f, 1.0f, 1);
    }
    model.resetEdgesFlags();
    ostrel::InternalStats stats;
    model.updateInternalStats(stats, "fuzz");
    int index = 0;
    if (stats.findRefInfoEntry("fuzz", index)) {
        std::ostringstream out;
        ostrel::BinaryOutputStream(out) << stats.refInfoEntries[static_cast<std::size_t>(index)];
    }
}

void use(ostrel::Map& map) {
    if (!map.good) return;
    const std::vector<ostrel::KeyFrame> frames = map.keyFrames;
    if (!frames.empty()) {
        map.getClosestKeyFrames(frames.front().getCamFromWorld(), 3);
        map.getCoVisibleKeyFrames(frames.front(), 5, true);
        map.getAllCoVisibleKeyFrames(frames.front(), 2, 1);
    }
    map.getMapScaleWithoutOutliers();
    std::vector<ostrel::PointXYZ> cloud;
    map.getPointsXYZ(cloud);
    map.getContentInfo();
    ostrel::MeshRenderingData rendering;
    map.getMeshRenderingData(rendering);
    auto feature = std::make_shared<ostrel::FeaturePoint>(32);
    map.matchAgainstMapPoints({feature}, 0.8f, 100);
    track(map);
    extend(map);
    if (map.edgeModel) useEdgeModel(*map.edgeModel);

    std::ostringstream out;
    ostrel::BinaryOutputStream(out) << map;

    map.applyGlobalScaleToMap(0.5);
    if (!frames.empty()) map.removeKeyFrame(frames.front(), 1);
    std::vector<ostrel::MapPoint> bad = map.points;
    map.removeBadPoints(bad);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Key frame levels are stored JPEG-encoded.
    static const ostrel::testing::FreeImageUser library;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    ostrel::Map byTemplate, byEvents;
    readBothWays(bytes, byTemplate, byEvents);
    use(byTemplate);
    use(byEvents);

    ostrel::MapContentInfo infoByTemplate, infoByEvents;
    readBothWays(bytes, infoByTemplate, infoByEvents);
    return 0;
}
