// The per-frame half of the edge model: renderer set-up and passes, projection, selection, flags
// and statistics, driven with a renderer that needs no GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "vision/config/statistics/internal_stats.h"
#include "vision/map/stored_form_testing.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/fake_edge_model_renderer.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
namespace {

using ostrel::testing::FakeRendererFactory;

constexpr int kWidth = 640, kHeight = 480;
constexpr float kFocal = 500.0f;

CameraModel_<float> camera() {
    CameraModel_<float> model;
    model.setupCameraWithParams(kWidth, kHeight, {kFocal, kFocal, 320.0f, 240.0f}, DistortionMode::None);
    model.angle = 65.0f;
    return model;
}

std::shared_ptr<EdgeTrackingPoint> edgePoint(TooN::Vector<3, float> position, TooN::Vector<3, float> direction,
                                             float score) {
    auto point = std::make_shared<EdgeTrackingPoint>();
    point->worldPos = position;
    point->worldLineDirection = direction;
    point->score = score;
    return point;
}

// A model with a mesh (so that the renderer is driven) and points on a vertical and a
// horizontal edge five units in front of the identity camera.
std::unique_ptr<EdgeModel> modelInFrontOfTheCamera(const std::vector<float>& scores) {
    auto model = std::make_unique<EdgeModel>();
    model->mesh = std::make_shared<Mesh>(ostrel::testing::unitCube());
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const float offset = 0.2f * static_cast<float>(i);
        model->lineModel.push_back(i % 2 == 0 ? edgePoint(TooN::makeVector(offset - 0.5f, 0.1f, 5.0f),
                                                          TooN::makeVector(0.0f, 0.1f, 0.0f), scores[i])
                                              : edgePoint(TooN::makeVector(0.1f, offset - 0.5f, 5.0f),
                                                          TooN::makeVector(0.1f, 0.0f, 0.0f), scores[i]));
    }
    return model;
}

TooN::SE3<float> translation(float x, float y, float z) {
    return TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(x, y, z));
}

TEST(EdgeModelFrame, InitMakesRenderersThroughTheInstalledFactoryOnly) {
    EdgeModel model;
    model.mesh = std::make_shared<Mesh>(ostrel::testing::unitCube());
    model.init(kWidth, kHeight, camera());
    EXPECT_EQ(model.renderer, nullptr) << "no factory installed";
    EXPECT_EQ(model.selectionMask.size(), static_cast<std::size_t>((kWidth + 10) * (kHeight + 10)));
    EXPECT_EQ(model.cameraModel.cameraWidth, kWidth);
    // Without a renderer preparation and refresh do nothing.
    model.prepareProjectedLineModel(translation(0, 0, 1));
    model.refreshProjectedLineModel(translation(0, 0, 1));
    EXPECT_FALSE(model.rendererReady);

    FakeRendererFactory factory;
    model.init(kWidth, kHeight, camera());
    ASSERT_NE(model.renderer, nullptr);
    const auto first = model.renderer;
    model.prepareProjectedLineModel(TooN::SE3<float>());
    EXPECT_TRUE(model.rendererReady);
    // A set-up renderer is kept and set up again at the next preparation.
    model.init(320, 240, camera());
    EXPECT_EQ(model.renderer, first);
    EXPECT_FALSE(model.rendererReady);
    EXPECT_EQ(model.selectionMask.size(), static_cast<std::size_t>(330 * 250));
    // One that is not is replaced.
    model.init(320, 240, camera());
    EXPECT_NE(model.renderer, first);

    EXPECT_THROW(model.init(-1, 240, camera()), std::invalid_argument);
    EXPECT_EQ(model.imageWidth, 320);
}

TEST(EdgeModelFrame, PoseChangeMeasureFollowsTheLogarithms) {
    // Pure translations: |t_last - t| / (|t| + 1e-6).
    EXPECT_NEAR(EdgeModel::poseChangeOf(translation(0, 0, 1), translation(0, 0, 1.05f)), 0.05f / 1.05f, 1e-6f);
    EXPECT_NEAR(EdgeModel::poseChangeOf(translation(0, 0, 1), translation(0, 0, 1.2f)), 0.2f / 1.2f, 1e-6f);
    // Pure rotations about one axis: the angle difference.
    const TooN::SE3<float> turned(TooN::SO3<float>(TooN::makeVector(0.0f, 0.08f, 0.0f)), TooN::makeVector(0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(EdgeModel::poseChangeOf(TooN::SE3<float>(), turned), 0.08f, 1e-6f);
}

TEST(EdgeModelFrame, PassesRunOnlyForChangedPosesAndResumeUploadsAgain) {
    FakeRendererFactory factory;
    auto model = modelInFrontOfTheCamera({0.2f, 0.9f, 0.5f, 0.7f});
    model->init(kWidth, kHeight, camera());
    const TooN::SE3<float> start = translation(0.0f, 0.0f, 0.5f);

    model->prepareProjectedLineModel(start);
    auto& renderer = *factory.last;
    EXPECT_EQ(renderer.setups, 1);
    EXPECT_EQ(renderer.renders, 1);
    EXPECT_EQ(renderer.uploadedScores, (std::vector<float>{0.9f, 0.7f, 0.5f, 0.2f})) << "sorted before the upload";
    EXPECT_FLOAT_EQ(renderer.config.depthTolerance, 0.03f);
    EXPECT_FLOAT_EQ(renderer.config.gradThreshold, 0.05f);
    EXPECT_FLOAT_EQ(renderer.fieldOfView, 65.0f);
    EXPECT_EQ(renderer.imageWidth, kWidth);
    EXPECT_EQ(model->lastRenderPose.get_translation(), start.get_translation());
    model->refreshProjectedLineModel(start);
    EXPECT_EQ(renderer.reads, 1);
    model->selectEdgeTrackingPoints();
    ASSERT_EQ(model->selectedEdgePoints.size(), 4u);
    const auto selected = model->selectedEdgePoints;
    const TooN::Vector<2, float> projected = model->lineModel[0]->pixProjected;

    // Within the threshold of the last pass (|dt| / |t| = 0.05 / 0.55): no pass, nothing moves.
    const TooN::SE3<float> nearby = translation(0.0f, 0.0f, 0.55f);
    model->prepareProjectedLineModel(nearby);
    EXPECT_FALSE(model->poseChanged);
    EXPECT_EQ(renderer.renders, 1);
    model->lineModel[1]->isVisible = false;
    model->refreshProjectedLineModel(nearby);
    model->selectEdgeTrackingPoints();
    EXPECT_EQ(renderer.reads, 1);
    EXPECT_EQ(model->lineModel[0]->pixProjected, projected);
    EXPECT_EQ(model->selectedEdgePoints, selected);

    // Beyond it: a pass without a new set-up.
    const TooN::SE3<float> moved = translation(0.0f, 0.0f, 1.0f);
    model->prepareProjectedLineModel(moved);
    EXPECT_TRUE(model->poseChanged);
    EXPECT_EQ(renderer.renders, 2);
    EXPECT_EQ(renderer.setups, 1);

    // After resumeRender the same pose sorts and uploads again (the last point, 0.2, now leads).
    model->lineModel[3]->score = 1.0f;
    model->resumeRender();
    model->prepareProjectedLineModel(moved);
    EXPECT_TRUE(model->poseChanged);
    EXPECT_EQ(renderer.setups, 2);
    EXPECT_EQ(renderer.renders, 3);
    EXPECT_EQ(renderer.uploadedScores, (std::vector<float>{1.0f, 0.9f, 0.7f, 0.5f}));
}

TEST(EdgeModelFrame, RefreshProjectsTheFlaggedPointsOnly) {
    FakeRendererFactory factory;
    auto model = modelInFrontOfTheCamera({0.9f, 0.8f, 0.7f});
    model->lineModel.push_back(nullptr);  // a stored handle of another type
    model->init(kWidth, kHeight, camera());
    model->prepareProjectedLineModel(TooN::SE3<float>());
    // Slot 1 hidden; slot 2 has no flag at all (a short read-back counts as hidden).
    factory.last->visible = {true, false};
    factory.last->uploadedScores.resize(2);
    const TooN::Vector<2, float> stale = TooN::makeVector(-3.0f, -3.0f);
    model->lineModel[1]->pixProjected = stale;
    model->lineModel[1]->isVisible = true;
    model->refreshProjectedLineModel(TooN::SE3<float>());

    const EdgeTrackingPoint& shown = *model->lineModel[0];
    ASSERT_TRUE(shown.isVisible);
    // (-0.5, 0.1, 5) through fx = 500, centre (320, 240); its edge runs along y.
    EXPECT_NEAR(shown.pixProjected[0], 320.0f - 50.0f, 1e-4f);
    EXPECT_NEAR(shown.pixProjected[1], 240.0f + 10.0f, 1e-4f);
    EXPECT_NEAR(shown.projectedLineLength, 10.0f, 1e-4f);
    EXPECT_NEAR(shown.projectedNormal[0], 1.0f, 1e-6f);
    EXPECT_NEAR(shown.projectedNormal[1], 0.0f, 1e-6f);
    EXPECT_FALSE(model->lineModel[1]->isVisible);
    EXPECT_EQ(model->lineModel[1]->pixProjected, stale) << "a hidden point keeps its projection";
    EXPECT_FALSE(model->lineModel[2]->isVisible);
}

TEST(EdgeModelFrame, ProjectPointRejectsEdgesSeenEndOn) {
    const CameraModel_<float> cam = camera();
    struct Case {
        const char* name;
        TooN::Vector<3, float> position, direction;
        bool projects, visible;
    };
    const Case cases[] = {
        {"edge across the view", TooN::makeVector(0.0f, 0.0f, 5.0f), TooN::makeVector(0.1f, 0.0f, 0.0f), true, true},
        {"edge along the viewing ray", TooN::makeVector(0.0f, 0.0f, 5.0f), TooN::makeVector(0.0f, 0.0f, 1.0f), true, false},
        {"tiny edge", TooN::makeVector(0.2f, 0.1f, 5.0f), TooN::makeVector(1e-7f, 0.0f, 0.0f), true, false},
        {"behind the camera", TooN::makeVector(0.0f, 0.0f, -5.0f), TooN::makeVector(0.1f, 0.0f, 0.0f), false, false},
        {"outside the image", TooN::makeVector(10.0f, 0.0f, 5.0f), TooN::makeVector(0.1f, 0.0f, 0.0f), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeTrackingPoint point;
        point.worldPos = c.position;
        point.worldLineDirection = c.direction;
        EXPECT_EQ(point.projectPoint(TooN::SE3<float>(), cam), c.projects);
        EXPECT_EQ(point.isVisible, c.visible);
        if (c.projects && !c.visible) {
            EXPECT_LE(point.projectedLineLength, 0.001f);
        }
        if (c.visible) {
            EXPECT_NEAR(point.projectedLineLength, 10.0f, 1e-4f);
            EXPECT_NEAR(point.projectedNormal[1], -1.0f, 1e-6f);
        }
        EXPECT_TRUE(std::isfinite(point.projectedNormal[0]) && std::isfinite(point.projectedNormal[1]));
    }
}

// A model set up for selection alone: init without a renderer, points placed by hand.
struct SelectionModel {
    EdgeModel model;
    SelectionModel() {
        model.init(kWidth, kHeight, camera());
        model.poseChanged = true;
    }
    EdgeTrackingPoint& add(float x, float y, TooN::Vector<2, float> normal, float score = 1.0f,
                           bool inlier = false, float depth = 1.0f) {
        auto point = std::make_shared<EdgeTrackingPoint>();
        point->isVisible = true;
        point->pixProjected = TooN::makeVector(x, y);
        point->projectedNormal = normal;
        point->score = score;
        point->isInlier = inlier;
        point->projPt = TooN::makeVector(0.0f, 0.0f, depth);
        model.lineModel.push_back(point);
        return *point;
    }
    std::vector<const EdgeTrackingPoint*> select() {
        model.selectEdgeTrackingPoints();
        std::vector<const EdgeTrackingPoint*> out;
        for (const auto& point : model.selectedEdgePoints) out.push_back(point.get());
        return out;
    }
};

TEST(EdgeModelSelection, EllipseSuppressesAlongTheEdgeNotAcrossIt) {
    const TooN::Vector<2, float> horizontalEdge = TooN::makeVector(0.0f, 1.0f);  // normal points down
    struct Case {
        const char* name;
        float dx, dy;
        std::size_t selected;
    };
    const Case cases[] = {
        {"1 px along", 1, 0, 1}, {"5 px along", 5, 0, 1}, {"6 px along", 6, 0, 2},
        {"1 px across", 0, 1, 1}, {"3 px across", 0, 3, 2}, {"3 px across, other side", 0, -3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionModel s;
        EdgeTrackingPoint& best = s.add(100.5f, 100.5f, horizontalEdge, 0.9f);
        s.add(100.5f + c.dx, 100.5f + c.dy, horizontalEdge, 0.5f);
        const auto selected = s.select();
        ASSERT_EQ(selected.size(), c.selected);
        EXPECT_EQ(selected[0], &best);
    }
}

TEST(EdgeModelSelection, InliersComeFirstThenScoreThenTheNearerPoint) {
    const TooN::Vector<2, float> n = TooN::makeVector(1.0f, 0.0f);
    {
        SelectionModel s;
        s.add(50.5f, 50.5f, n, 0.9f, false);
        EdgeTrackingPoint& inlier = s.add(50.5f, 51.5f, n, 0.1f, true);
        EXPECT_EQ(s.select(), std::vector<const EdgeTrackingPoint*>{&inlier});
    }
    {
        SelectionModel s;
        s.add(50.5f, 50.5f, n, 0.5f, false, 3.0f);
        EdgeTrackingPoint& nearer = s.add(50.5f, 51.5f, n, 0.5f, false, 2.0f);
        EXPECT_EQ(s.select(), std::vector<const EdgeTrackingPoint*>{&nearer});
    }
    {
        // A NaN score sorts last instead of breaking the order.
        SelectionModel s;
        s.add(50.5f, 50.5f, n, std::numeric_limits<float>::quiet_NaN());
        EdgeTrackingPoint& scored = s.add(50.5f, 51.5f, n, 0.0f);
        EXPECT_EQ(s.select(), std::vector<const EdgeTrackingPoint*>{&scored});
    }
}

TEST(EdgeModelSelection, AtMost400WellSpreadPointsAreTakenInSortOrder) {
    SelectionModel s;
    std::mt19937 random(400);
    std::vector<EdgeTrackingPoint*> points;
    for (int j = 0; j < 30; ++j)
        for (int i = 0; i < 40; ++i) {
            const float score = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            points.push_back(&s.add(10.0f + 15.0f * i, 10.0f + 15.0f * j, TooN::makeVector(0.6f, 0.8f), score));
        }
    std::stable_sort(points.begin(), points.end(),
                     [](const EdgeTrackingPoint* a, const EdgeTrackingPoint* b) { return a->score > b->score; });
    const auto selected = s.select();
    ASSERT_EQ(selected.size(), 400u);
    for (std::size_t i = 0; i < selected.size(); ++i) ASSERT_EQ(selected[i], points[i]) << i;
}

TEST(EdgeModelSelection, OnlyPointsInsideTheImageAreTakenAndWindowsStayInTheMask) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    SelectionModel s;
    const TooN::Vector<2, float> n = TooN::makeVector(0.0f, 1.0f);
    // Positions the projection accepts, including the far edge of the image: their windows are
    // clipped to the mask (the sanitizers watch the mask's end).
    EdgeTrackingPoint& corner = s.add(kWidth, kHeight, n);
    EdgeTrackingPoint& origin = s.add(0.0f, 0.0f, n);
    EdgeTrackingPoint& rightEdge = s.add(kWidth, 100.0f, TooN::makeVector(1.0f, 0.0f));
    // Stored positions no projection gives.
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{
             {-0.5f, 3.0f}, {kWidth + 0.01f, 3.0f}, {3.0f, kHeight + 1.0f}, {nan, 5.0f}, {5.0f, nan},
             {inf, 5.0f}, {3.0f, -1e30f}, {1e9f, 1e9f}})
        s.add(x, y, n);
    const auto selected = s.select();
    EXPECT_EQ(selected, (std::vector<const EdgeTrackingPoint*>{&corner, &origin, &rightEdge}));

    // A stored model read back still carries such positions until it is projected.
    EdgeModel stored;
    auto point = std::make_shared<EdgeTrackingPoint>();
    point->isVisible = true;
    point->pixProjected = TooN::makeVector(1e9f, -7.0f);
    stored.lineModel = {point, std::make_shared<EdgeTrackingPoint>(*point)};
    stored.lineModel[1]->pixProjected = TooN::makeVector(kWidth, kHeight);
    EdgeModel loaded;
    ASSERT_TRUE(ostrel::testing::storeAndLoad(ostrel::testing::StoredForm::BinaryEvents, stored, loaded));
    ASSERT_EQ(loaded.lineModel.size(), 2u);
    ASSERT_TRUE(loaded.lineModel[0]->isVisible);
    loaded.init(kWidth, kHeight, camera());
    loaded.prepareProjectedLineModel(TooN::SE3<float>());  // no mesh, no renderer: only the pose test
    loaded.selectEdgeTrackingPoints();
    ASSERT_EQ(loaded.selectedEdgePoints.size(), 1u);
    EXPECT_EQ(loaded.selectedEdgePoints[0], loaded.lineModel[1]);
}

TEST(EdgeModelSelection, NothingChangesWithoutAPoseChangeOrBeforeInit) {
    EdgeModel model;
    auto point = std::make_shared<EdgeTrackingPoint>();
    point->isVisible = true;
    model.lineModel = {point};
    model.poseChanged = true;
    model.selectEdgeTrackingPoints();  // no mask yet
    EXPECT_TRUE(model.selectedEdgePoints.empty());
    model.init(kWidth, kHeight, camera());
    model.poseChanged = false;
    model.selectEdgeTrackingPoints();
    EXPECT_TRUE(model.selectedEdgePoints.empty());
    model.poseChanged = true;
    model.selectEdgeTrackingPoints();
    EXPECT_EQ(model.selectedEdgePoints.size(), 1u);
}

TEST(EdgeModelFrame, ResetEdgesFlagsClearsFoundInlierAndVisible) {
    auto model = modelInFrontOfTheCamera({1.0f, 1.0f});
    model->lineModel.push_back(nullptr);
    for (const auto& point : model->lineModel) {
        if (!point) continue;
        point->found = point->isInlier = point->isVisible = point->isSelectedForTracking = true;
    }
    model->resetEdgesFlags();
    for (const auto& point : model->lineModel) {
        if (!point) continue;
        EXPECT_FALSE(point->found || point->isInlier || point->isVisible);
        EXPECT_TRUE(point->isSelectedForTracking) << "only the three flags";
    }
}

TEST(EdgeModelFrame, TextureIgnoreMasksStartEmptyAndReplaceTheirIndex) {
    EdgeModel model;
    model.initTextureIgnoreMask(2, 8, 4);
    model.texIgnoreMap[2]->data[5] = true;
    model.initTextureIgnoreMask(2, 3, 3);
    ASSERT_EQ(model.texIgnoreMap.size(), 1u);
    const Layer<bool>& mask = *model.texIgnoreMap[2];
    EXPECT_EQ(mask.width, 3);
    EXPECT_EQ(mask.colorSpace, FrameColorSpaceGreyscale);
    EXPECT_TRUE(std::none_of(mask.data, mask.data + 9, [](bool v) { return v; }));
}

TEST(EdgeModelFrame, StatisticsGetTheSegmentsOncePerName) {
    auto model = modelInFrontOfTheCamera({0.5f, 0.5f, 0.5f});
    model->lineModel.push_back(nullptr);
    InternalStats stats;
    model->updateInternalStats(stats, "cube");
    model->updateInternalStats(stats, "cube");
    ASSERT_EQ(stats.refInfoEntries.size(), 1u);
    const auto& entry = stats.refInfoEntries.front();
    EXPECT_EQ(entry.idString, "cube");
    EXPECT_EQ(entry.objectModel, model->mesh.get());
    ASSERT_EQ(entry.edgeSegments.size(), 3u);
    const float l = 0.01f * model->mesh->meshScale.bSphereRadius;
    const EdgeTrackingPoint& first = *model->lineModel[0];
    const std::vector<float> expected = {
        first.worldPos[0] - l * first.worldLineDirection[0], first.worldPos[1] - l * first.worldLineDirection[1],
        first.worldPos[2] - l * first.worldLineDirection[2], first.worldPos[0] + l * first.worldLineDirection[0],
        first.worldPos[1] + l * first.worldLineDirection[1], first.worldPos[2] + l * first.worldLineDirection[2]};
    EXPECT_EQ(entry.edgeSegments[0], expected);

    model->updateInternalStats(stats, "other");
    EXPECT_EQ(stats.refInfoEntries.size(), 2u);
    EdgeModel withoutMesh;
    withoutMesh.lineModel = model->lineModel;
    withoutMesh.updateInternalStats(stats, "third");
    EXPECT_EQ(stats.refInfoEntries.size(), 2u);
}

// The stored mask layer reads as the landed layer template does: an absent size member keeps
// the layer's own value, and a "data" blob shorter than the size needs leaves the layer as it was.
TEST(EdgeModelFrame, StoredMaskMembersBehaveAsTheLayerTemplateReadsThem) {
    Layer<bool> original(3, 2, nullptr, FrameColorSpaceGreyscale);
    original.data[4] = true;
    SerializerCache writing;
    std::map<std::string, Variant> written;
    original.toCompositeData(written, writing);
    struct Case {
        const char* name;
        const char* removed;
        std::size_t blobBytes;
        int width, height;
        bool fifthSet;
    };
    const Case cases[] = {
        {"complete", nullptr, 6, 3, 2, true},
        {"no width: the current one", "width", 6, 3, 2, true},
        {"no bufferType", "bufferType", 6, 3, 2, true},
        {"short data: unchanged", nullptr, 5, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, Variant> members = written;
        if (c.removed != nullptr) members.erase(c.removed);
        members["data"].asBlob().resize(c.blobBytes);
        Layer<bool> target(2, 2, nullptr, FrameColorSpaceGreyscale);
        if (c.removed != nullptr && std::string(c.removed) == "width") target = Layer<bool>(3, 1, nullptr, FrameColorSpaceGreyscale);
        SerializerCache reading;
        target.fromCompositeData(members, reading);
        EXPECT_EQ(target.width, c.width);
        EXPECT_EQ(target.height, c.height);
        EXPECT_EQ(target.width * target.height > 4 && target.data[4], c.fifthSet);
    }
}

}  // namespace
}  // namespace ostrel
