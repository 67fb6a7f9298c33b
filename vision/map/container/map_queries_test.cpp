#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "vision/map/container/map.h"
#include "vision/map/container/map_testing.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
namespace {

using testing::fillMap;

TooN::SE3<float> poseAt(float x, float y, float z, float angleAboutY = 0.0f) {
    return TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.0f, angleAboutY, 0.0f)), TooN::makeVector(x, y, z));
}

// The score written out: cosine between the optical axes over exp(distance of the centres).
float scoreOf(const TooN::SE3<float>& query, const TooN::SE3<float>& frame) {
    const TooN::SE3<float> relative = query * frame.inverse();
    return relative.get_rotation().get_matrix()(2, 2) / std::exp(std::sqrt(relative.get_translation() * relative.get_translation()));
}

TEST(MapQueries, ClosestKeyFramesOrderCountAndTies) {
    Map map;
    const std::vector<TooN::SE3<float>> poses = {poseAt(0, 0, 2), poseAt(0.5f, 0, 0), poseAt(0, 0, 0.1f, 0.3f),
                                                 poseAt(0.5f, 0, 0)};
    std::vector<KeyFrame> frames(poses.size());
    for (std::size_t i = 0; i < poses.size(); ++i) {
        frames[i].setCamFromWorld(poses[i]);
        map.addKeyFrame(frames[i]);
    }
    const TooN::SE3<float> query = poseAt(0.1f, 0, 0);

    EXPECT_TRUE(Map().getClosestKeyFrames(query, 3).empty());
    ASSERT_EQ(map.getClosestKeyFrames(query, 0).size(), 1u);

    const std::vector<KeyFrame> all = map.getClosestKeyFrames(query, 10);
    ASSERT_EQ(all.size(), 4u);
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_GE(scoreOf(query, all[i - 1].getCamFromWorld()), scoreOf(query, all[i].getCamFromWorld()));
    // Frames 1 and 3 have equal poses: the later one comes first.
    const auto position = [&](const KeyFrame& frame) { return std::find(all.begin(), all.end(), frame) - all.begin(); };
    EXPECT_LT(position(frames[3]), position(frames[1]));
    EXPECT_EQ(map.getClosestKeyFrames(query, 0).front(), all.front());

    // A pose that is not a number ranks last instead of breaking the order.
    KeyFrame broken;
    broken.setCamFromWorld(poseAt(std::numeric_limits<float>::quiet_NaN(), 0, 0));
    map.addKeyFrame(broken);
    EXPECT_EQ(map.getClosestKeyFrames(query, 10).back(), broken);
}

TEST(MapQueries, CoVisibleKeyFramesComeFromTheGraph) {
    Map map;
    auto built = fillMap(map, 4, 9);
    KeyFrame alone;
    map.addKeyFrame(alone);
    const std::vector<KeyFrame> self = map.getCoVisibleKeyFrames(alone, 5, true);
    ASSERT_EQ(self.size(), 1u);
    EXPECT_EQ(self.front(), alone);

    const std::vector<KeyFrame> neighbours = map.getCoVisibleKeyFrames(built.frames[0], 2, true);
    ASSERT_EQ(neighbours.size(), 3u);
    EXPECT_EQ(neighbours.back(), built.frames[0]);
    const auto all = map.getAllCoVisibleKeyFrames(built.frames[0], 2, 1);
    EXPECT_EQ(all.size(), 4u);
}

TEST(MapQueries, ScaleOfBadPointsAndKeyFramesWithoutMeasurements) {
    Map map;
    auto built = fillMap(map, 2, 4);
    for (MapPoint& point : built.points) point->bad = true;
    // A key frame without measurements adds no depth and does not stop the computation.
    map.addKeyFrame(KeyFrame());
    const MapScales scales = map.calculateMapScale();
    EXPECT_EQ(scales.xMin, std::numeric_limits<double>::max());
    EXPECT_EQ(scales.zMax, -std::numeric_limits<double>::max());
    EXPECT_TRUE(std::isnan(scales.xAvg));
    EXPECT_TRUE(std::isnan(scales.zSigma));
    // Bad points still count in the depth: frames at identity see depth = z.
    double sum = 0.0;
    int count = 0;
    for (const auto& [frame, measured] : map.mapFramePoints.directMap)
        for (const auto& [point, unused] : measured) {
            sum += point.getWorldPos()[2];
            ++count;
        }
    EXPECT_DOUBLE_EQ(scales.medianDepth, sum / count);
}

TEST(MapQueries, ScaleWithoutOutliersClampsToThreeSigmasAndNeverWidens) {
    Map map;
    std::vector<MapPoint> points(21);
    for (int i = 0; i < 20; ++i) points[i].setWorldPos(TooN::makeVector(0.01f * (i % 5), 1.0f, 2.0f + 0.01f * i));
    points[20].setWorldPos(TooN::makeVector(10.0f, 1.0f, 2.0f));
    map.addPoints(points);
    map.updateMapScale();
    const MapScales& s = map.getMapScale();
    // The formulas written out for x.
    double sum = 0, squares = 0;
    for (const MapPoint& p : points) {
        sum += p.getWorldPos()[0];
        squares += double(p.getWorldPos()[0]) * p.getWorldPos()[0];
    }
    const double n = 21.0;
    EXPECT_NEAR(s.xAvg, sum / n, 1e-12);
    EXPECT_NEAR(s.xSigma, std::sqrt(n * squares - sum * sum) / n, 1e-12);

    const MapScales clamped = map.getMapScaleWithoutOutliers();
    EXPECT_DOUBLE_EQ(clamped.xMax, s.xAvg + 3.0 * s.xSigma);
    EXPECT_LT(clamped.xMax, s.xMax);
    EXPECT_EQ(clamped.xMin, s.xMin);  // within three sigmas: unchanged
    EXPECT_EQ(clamped.yMin, s.yMin);  // no spread: the bound equals the mean, nothing moves
    EXPECT_EQ(clamped.yMax, s.yMax);
    EXPECT_EQ(clamped.zMin, s.zMin);
    EXPECT_EQ(clamped.xAvg, s.xAvg);
}

TEST(MapQueries, ScaleOfAPlanarMapHasZeroSpreadAcrossThePlane) {
    // Coplanar points at a height whose square does not add up exactly: the variance formula
    // then rounds below zero on that axis.
    std::mt19937 random(53);
    std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
    for (const float height : {0.1f, 0.3f, 1.7f, -2.9f, 1234.567f}) {
        Map map;
        std::vector<MapPoint> points(200);
        for (MapPoint& point : points) point.setWorldPos(TooN::makeVector(spread(random), height, spread(random)));
        map.addPoints(points);
        const MapScales scales = map.calculateMapScale();
        EXPECT_EQ(scales.ySigma, 0.0) << "height " << height;
        EXPECT_FALSE(std::isnan(scales.xSigma));
        EXPECT_GT(scales.xSigma, 0.0);
        EXPECT_NEAR(scales.yAvg, height, std::fabs(height) * 1e-6);
    }
}

TEST(MapQueries, MatchAgainstMapPointsFindsTheEqualDescriptor) {
    Map map;
    std::vector<MapPoint> points(40);
    std::mt19937 random(7);
    for (MapPoint& point : points) {
        point->descriptor.resize(32);
        for (auto& byte : point->descriptor) byte = static_cast<unsigned char>(random());
    }
    map.addPoints(points);
    map.buildRandomForest(points, 4, -1);
    EXPECT_EQ(map.forest.imageCount(), 40u);

    auto feature = std::make_shared<FeaturePoint>(32);
    feature->descriptor = points[17]->descriptor;
    const std::vector<Match> matches = map.matchAgainstMapPoints({feature}, 0.9f, 40);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].queryIdx, 17);
    EXPECT_EQ(matches[0].trainIdx, 0);
    EXPECT_EQ(matches[0].distance, 0.0f);

    map.buildRandomForest({}, 4, -1);
    EXPECT_EQ(map.forest.imageCount(), 0u);
    EXPECT_TRUE(map.matchAgainstMapPoints({feature}, 0.9f, 40).empty());
}

TEST(MapQueries, PointListsAndContentInfo) {
    Map map;
    auto built = fillMap(map, 2, 3);
    std::vector<TooN::Vector<3, float>> normals = {TooN::makeVector(1.0f, 0.0f, 0.0f)};
    map.getPointNormalsXYZ(normals);
    EXPECT_TRUE(normals.empty());
    built.points[1].setNormalVector(TooN::makeVector(0.0f, 0.0f, 1.0f));
    map.getPointNormalsXYZ(normals);
    EXPECT_EQ(normals.size(), 3u);

    std::vector<PointXYZ> cloud(1);
    map.getPointsXYZ(cloud);
    ASSERT_EQ(cloud.size(), 4u);
    EXPECT_EQ(cloud[3].z, built.points[2].getWorldPos()[2]);

    map.keyFrameCount = 7;
    map.edgeModel = std::make_shared<EdgeModel>();
    map.edgeModel->lineModel.resize(5);
    const MapContentInfo info = map.getContentInfo();
    EXPECT_EQ(info.nbOfKeyframes, 7);
    EXPECT_EQ(info.nbOfPoints, 3);
    EXPECT_EQ(info.nbOfEdges, 5);
    EXPECT_EQ(info.points.size(), 3u);
    EXPECT_EQ(info.pointNormals.size(), 3u);
}

// Two sub-meshes, one textured: one record per non-empty sub-mesh, one texture record per id,
// images shared with the mesh, normals computed when missing.
TEST(MapQueries, MeshRenderingDataOfTwoSubMeshes) {
    using testing::addFace;
    using testing::addVertex;
    auto mesh = std::make_shared<Mesh>();
    for (int i = 0; i < 8; ++i) addVertex(*mesh, float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
    testing::addSubMeshes(*mesh, 3);
    addFace(*mesh, {0, 2, 3, 1}, 0);
    addFace(*mesh, {4, 5, 7, 6}, 1);
    addFace(*mesh, {0, 1, 5, 4}, 1);
    mesh->computeMeshScale();
    mesh->convertMeshPolygonsToTriangles();
    mesh->computeAttributesAndRelations();
    mesh->updateSubMeshRenderingData();
    Texture textured;
    textured.diffuseTexImage = Layer<unsigned char>(4, 4, nullptr, FrameColorSpaceRGBA);
    textured.diffuseReflectivity = TooN::makeVector(0.5f, 0.25f, 1.0f);
    mesh->textures[0] = textured;

    Map map;
    MeshRenderingData data;
    EXPECT_FALSE(map.getMeshRenderingData(data));
    map.edgeModel = std::make_shared<EdgeModel>();
    EXPECT_FALSE(map.getMeshRenderingData(data));
    map.edgeModel->mesh = mesh;
    ASSERT_TRUE(map.getMeshRenderingData(data));

    EXPECT_TRUE(data.hasSubMeshes);
    ASSERT_EQ(data.subMeshes.size(), 2u);  // sub-mesh 2 has no faces
    EXPECT_EQ(data.subMeshes[0].textureId, 0);
    EXPECT_EQ(data.subMeshes[1].textureId, 1);
    EXPECT_EQ(data.subMeshes[0].vertexPositions.size(), 2u * 3 * 3);  // one quad: two triangles
    EXPECT_EQ(data.subMeshes[1].vertexPositions.size(), 4u * 3 * 3);
    EXPECT_EQ(data.subMeshes[1].vertexNormals.size(), data.subMeshes[1].vertexPositions.size());
    EXPECT_EQ(data.subMeshes[1].textureCoordinates.size(), 4u * 3 * 2);
    ASSERT_EQ(data.textures.size(), 2u);
    ASSERT_NE(data.textures[0].diffuseImage, nullptr);
    EXPECT_EQ(data.textures[0].diffuseImage->data, mesh->textures[0].diffuseTexImage.data);
    EXPECT_EQ(data.textures[0].specularImage, nullptr);
    EXPECT_EQ(data.textures[0].diffuseColor, TooN::makeVector(0.5f, 0.25f, 1.0f, 1.0f));
    // Texture id 1 does not exist: the mesh answers with texture 0.
    EXPECT_EQ(data.textures[1].diffuseImage->data, mesh->textures[0].diffuseTexImage.data);
}

}  // namespace
}  // namespace ostrel
