#include "vision/objecttracking/edge_model.h"

#include <gtest/gtest.h>

#include "vision/base/serializer_cache.h"
#include "vision/base/variant_convert.h"
#include "vision/map/stored_form_testing.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
namespace {

using ostrel::testing::StoredForm;

std::shared_ptr<EdgeTrackingPoint> edgePoint(float x, float score) {
    auto point = std::make_shared<EdgeTrackingPoint>();
    point->worldPos = TooN::makeVector(x, 1.0f, 2.0f);
    point->worldLineDirection = TooN::makeVector(0.0f, 0.0f, 1.0f);
    point->score = score;
    return point;
}

TEST(EdgeModel, RoundTripThroughEveryStreamKind) {
    EdgeModel model;
    model.lineModel = {edgePoint(1.0f, 0.5f), edgePoint(2.0f, 0.25f)};
    model.lineModel.push_back(model.lineModel[0]);  // shared: read back as one object
    model.mesh = std::make_shared<Mesh>(ostrel::testing::unitCube());
    model.texIgnoreMap[2] = std::make_shared<Layer<bool>>(3, 2, nullptr, FrameColorSpaceGreyscale);
    model.texIgnoreMap[2]->data[4] = true;
    for (const StoredForm form : ostrel::testing::kStoredForms) {
        SCOPED_TRACE(ostrel::testing::nameOf(form));
        EdgeModel loaded;
        loaded.lineModel = {edgePoint(9.0f, 9.0f)};
        ASSERT_TRUE(ostrel::testing::storeAndLoad(form, model, loaded));
        ASSERT_EQ(loaded.lineModel.size(), 3u);
        EXPECT_EQ(loaded.lineModel[1]->worldPos, model.lineModel[1]->worldPos);
        EXPECT_EQ(loaded.lineModel[1]->worldLineDirection, model.lineModel[1]->worldLineDirection);
        EXPECT_EQ(loaded.lineModel[0]->score, 0.5f);
        EXPECT_EQ(loaded.lineModel[0], loaded.lineModel[2]);
        ASSERT_NE(loaded.mesh, nullptr);
        EXPECT_EQ(loaded.mesh->faces.size(), model.mesh->faces.size());
        ASSERT_EQ(loaded.texIgnoreMap.count(2), 1u);
        EXPECT_EQ(loaded.texIgnoreMap[2]->width, 3);
        EXPECT_TRUE(loaded.texIgnoreMap[2]->data[4]);
    }
}

TEST(EdgeModel, MissingScoreKeepsItsValueAndTheFirstMaskOfAnIndexStays) {
    SerializerCache cache;
    std::map<std::string, Variant> members;
    edgePoint(1.0f, 0.75f)->toCompositeData(members, cache);
    members.erase("score");
    EdgeTrackingPoint point;
    point.fromCompositeData(members, cache);
    EXPECT_EQ(point.score, 0.0f);
    EXPECT_EQ(point.worldPos, TooN::makeVector(1.0f, 1.0f, 2.0f));
    EXPECT_EQ(members.count("worldLineDirection"), 0u);

    // Two stored entries under one texture index: the first one stays.
    SerializerCache writing;
    Variant first, second;
    Variant::Convert<std::pair<int, std::shared_ptr<Layer<bool>>>>::VfromT(
        {1, std::make_shared<Layer<bool>>(2, 2, nullptr, FrameColorSpaceGreyscale)}, first, writing);
    Variant::Convert<std::pair<int, std::shared_ptr<Layer<bool>>>>::VfromT(
        {1, std::make_shared<Layer<bool>>(5, 5, nullptr, FrameColorSpaceGreyscale)}, second, writing);
    Variant map;
    map.setType(Variant::Array);
    map.asArray() = {first, second};
    std::map<std::string, Variant> modelMembers = {{"texIgnoreMap", map}};
    EdgeModel model;
    model.texIgnoreMap[7] = nullptr;
    SerializerCache reading;
    for (const auto& element : map.asArray()) {
        const auto handle = element.asArray()[1].asHandle();
        reading.insert(handle.first, handle.second[0]);
    }
    model.fromCompositeData(modelMembers, reading);
    ASSERT_EQ(model.texIgnoreMap.size(), 1u);
    ASSERT_NE(model.texIgnoreMap[1], nullptr);
    EXPECT_EQ(model.texIgnoreMap[1]->width, 2);
}

TEST(EdgeModel, GlobalTransformationAndScaleMoveThePointsAndTheMesh) {
    EdgeModel model;
    model.lineModel = {edgePoint(1.0f, 0.0f)};
    model.mesh = std::make_shared<Mesh>(ostrel::testing::unitCube());
    const TooN::SE3<float> T(TooN::SO3<float>(TooN::makeVector(0.0f, 0.0f, 1.5707963f)), TooN::makeVector(1.0f, 0.0f, 0.0f));
    const TooN::Vector<3, float> vertex = model.mesh->vertices[1].position;
    model.applyGlobalTransformationToEdgeModel(T);
    const auto& point = *model.lineModel[0];
    const TooN::Vector<3, float> expected = T * TooN::makeVector(1.0f, 1.0f, 2.0f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(point.worldPos[i], expected[i], 1e-6);
    EXPECT_NEAR(point.worldLineDirection[2], 1.0f, 1e-6);
    const TooN::Vector<3, float> movedVertex = T * vertex;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(model.mesh->vertices[1].position[i], movedVertex[i], 1e-5);

    const TooN::Vector<3, float> before = point.worldPos;
    const TooN::Vector<3, float> direction = point.worldLineDirection;
    model.applyGlobalScaleToEdgeModel(2.0);
    EXPECT_EQ(point.worldPos, before * 2.0f);
    EXPECT_EQ(point.worldLineDirection, direction);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(model.mesh->vertices[1].position[i], 2.0f * movedVertex[i], 1e-5);
}

}  // namespace
}  // namespace ostrel
