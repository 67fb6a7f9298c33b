#include <gtest/gtest.h>

#include "vision/base/free_image_test_user.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/image_test_material.h"
#include "vision/base/serializer_cache.h"
#include "vision/base/variant_convert.h"
#include "vision/map/container/map.h"
#include "vision/map/container/map_testing.h"
#include "vision/map/stored_form_testing.h"
#include "vision/neural/tf_model.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
namespace {

// Key frames store their level images through the image library.
const ostrel::testing::FreeImageUser imageLibrary;

using testing::expectCovisibilityMatches;
using testing::expectIndexesAgree;
using testing::fillMap;
using testing::StoredForm;

// A map as the mapping back-ends leave it: measured, in the unified system, with a scale, a
// forest of one image per point, an edge model over a small mesh and the extras.
void buildStoredMap(Map& map) {
    auto built = fillMap(map, 4, 12);
    for (int f = 0; f < 4; ++f)
        built.frames[f].setCamFromWorld(TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.0f, 0.1f * f, 0.0f)),
                                                         TooN::makeVector(0.2f * f, 0.0f, 0.5f)));
    map.useUnifiedCoordSystem = true;
    map.mapName = "desk";
    map.thumbnail = {1, 2, 3, 4};
    map.physicalSize = 0.25;
    map.updateMapScale();
    map.buildRandomForest(map.points, 4, -1);
    map.edgeModel = std::make_shared<EdgeModel>();
    for (int i = 0; i < 3; ++i) {
        auto point = std::make_shared<EdgeTrackingPoint>();
        point->worldPos = TooN::makeVector(float(i), 0.0f, 1.0f);
        point->worldLineDirection = TooN::makeVector(0.0f, 1.0f, 0.0f);
        point->score = 0.5f * i;
        map.edgeModel->lineModel.push_back(point);
    }
    map.edgeModel->mesh = std::make_shared<Mesh>(testing::unitCube());
}

void expectSameMap(const Map& loaded, const Map& stored) {
    EXPECT_TRUE(loaded.good);
    ASSERT_EQ(loaded.keyFrames.size(), stored.keyFrames.size());
    ASSERT_EQ(loaded.points.size(), stored.points.size());
    EXPECT_EQ(loaded.keyFrameCount, static_cast<std::int32_t>(stored.keyFrames.size()));
    for (std::size_t i = 0; i < stored.keyFrames.size(); ++i) {
        EXPECT_EQ(loaded.keyFrames[i].index, stored.keyFrames[i].index);
        EXPECT_EQ(loaded.keyFrames[i].getCamFromWorld().ln(), stored.keyFrames[i].getCamFromWorld().ln());
    }
    for (std::size_t i = 0; i < stored.points.size(); ++i) {
        EXPECT_EQ(loaded.points[i].index, stored.points[i].index);
        EXPECT_EQ(loaded.points[i].getWorldPos(), stored.points[i].getWorldPos());
        EXPECT_EQ(loaded.points[i]->descriptor, stored.points[i]->descriptor);
    }
    EXPECT_EQ(loaded.covisibilityGraph.entries(), stored.covisibilityGraph.entries());
    EXPECT_EQ(loaded.mapName, stored.mapName);
    EXPECT_EQ(loaded.thumbnail, stored.thumbnail);
    EXPECT_EQ(loaded.physicalSize, stored.physicalSize);
    EXPECT_EQ(loaded.mapScale.medianDepth, stored.mapScale.medianDepth);
    EXPECT_EQ(loaded.forest.getForest(), stored.forest.getForest());
    EXPECT_EQ(loaded.forest.getDescriptors(), stored.forest.getDescriptors());

    // The relationship: same measurements by index, records shared with the two lists.
    std::size_t measurements = 0;
    for (const auto& [frame, measured] : loaded.mapFramePoints.directMap) {
        const auto listed = std::find_if(loaded.keyFrames.begin(), loaded.keyFrames.end(),
                                         [index = frame.index](const KeyFrame& k) { return k.index == index; });
        ASSERT_NE(listed, loaded.keyFrames.end());
        EXPECT_EQ(listed->get(), frame.get());
        for (const auto& [point, m] : measured) {
            ++measurements;
            const auto listedPoint = std::find_if(loaded.points.begin(), loaded.points.end(),
                                                  [index = point.index](const MapPoint& p) { return p.index == index; });
            ASSERT_NE(listedPoint, loaded.points.end());
            EXPECT_EQ(listedPoint->get(), point.get());
        }
    }
    std::size_t storedMeasurements = 0;
    for (const auto& [frame, measured] : stored.mapFramePoints.directMap) storedMeasurements += measured.size();
    EXPECT_EQ(measurements, storedMeasurements);
    expectIndexesAgree(loaded);

    ASSERT_NE(loaded.edgeModel, nullptr);
    ASSERT_EQ(loaded.edgeModel->lineModel.size(), 3u);
    EXPECT_EQ(loaded.edgeModel->lineModel[2]->score, 1.0f);
    ASSERT_NE(loaded.edgeModel->mesh, nullptr);
    EXPECT_EQ(loaded.edgeModel->mesh->vertices.size(), 8u);
    EXPECT_EQ(loaded.tfModel, nullptr);
}

TEST(MapStorage, RoundTripThroughEveryStreamKind) {
    Map stored;
    buildStoredMap(stored);
    for (const StoredForm form : testing::kStoredForms) {
        SCOPED_TRACE(testing::nameOf(form));
        Map loaded;
        ASSERT_TRUE(testing::storeAndLoad(form, stored, loaded));
        expectSameMap(loaded, stored);
    }
}

// A map of the size and shape tracking makes, pictures and measurements included, comes back
// with every stored field from every stored form.
TEST(MapStorage, RealisticMapComesBackWholeFromEveryStreamKind) {
    const auto picture = testing::skimagePng("camera.png", true);
    ASSERT_TRUE(picture) << "python3-skimage's camera.png is missing";
    Map stored;
    // More handles than a cache keeps densely at first: a record met late in the walk must
    // still be found.
    testing::fillRealisticMap(stored, &*picture, {8, 1200, 3});
    stored.edgeModel = std::make_shared<EdgeModel>();
    stored.edgeModel->mesh = std::make_shared<Mesh>(testing::unitCube());
    for (const StoredForm form : testing::kStoredForms) {
        SCOPED_TRACE(testing::nameOf(form));
        Map loaded;
        ASSERT_TRUE(testing::storeAndLoad(form, stored, loaded));
        testing::expectSameStoredMap(loaded, stored);
    }

    // Template reading copies far fewer template nodes than the limit allows a stream's bytes.
    const std::string bytes = testing::binaryBytes(stored);
    std::istringstream in(bytes);
    BinaryInputStream stream(in);
    Map loaded;
    stream >> loaded;
    ASSERT_TRUE(stream.good());
    EXPECT_LT(stream.templateNodesCopied() * BinaryInputStream::kTemplateBytesPerNode * 2, bytes.size())
        << stream.templateNodesCopied() << " nodes for " << bytes.size() << " bytes";
}

// A record's payload goes with its first occurrence: key frames inside "keyFrames", points
// inside "mapFramePoints"; the other occurrences are references (empty composites).
TEST(MapStorage, SharedRecordsAreWrittenOnce) {
    Map map;
    buildStoredMap(map);
    SerializerCache cache;
    std::map<std::string, Variant> members;
    map.toCompositeData(members, cache);
    const auto payloadOf = [](const Variant& handleOwner, const char* key) {
        return handleOwner.asComposite().at(key).asHandle().second.at(0).asComposite().size();
    };
    for (const Variant& frame : members.at("keyFrames").asArray()) EXPECT_GT(payloadOf(frame, "frameData"), 0u);
    for (const Variant& point : members.at("points").asArray()) EXPECT_EQ(payloadOf(point, "pointData"), 0u);
    std::size_t pointPayloads = 0;
    for (const Variant& entry : members.at("mapFramePoints").asComposite().at("directMap").asArray()) {
        EXPECT_EQ(payloadOf(entry.asArray().at(0), "frameData"), 0u);
        for (const Variant& pair : entry.asArray().at(1).asArray())
            pointPayloads += payloadOf(pair.asArray().at(0), "pointData") > 0 ? 1 : 0;
    }
    // Each point in full once, at its first measurement.
    EXPECT_EQ(pointPayloads, map.points.size());
}

// Two maps of one stream that share an edge model store it once and share it again after
// reading.
TEST(MapStorage, SharedEdgeModelIsStoredOnceAndSharedAgain) {
    Map first, second;
    buildStoredMap(first);
    fillMap(second, 2, 3);
    second.useUnifiedCoordSystem = true;
    second.edgeModel = first.edgeModel;

    std::ostringstream out;
    {
        BinaryOutputStream stream(out);
        stream << first << second;
    }
    std::ostringstream alone;
    BinaryOutputStream(alone) << second;
    std::ostringstream withoutModel;
    second.edgeModel.reset();
    BinaryOutputStream(withoutModel) << second;
    // Written after the first map, the second one's model is a reference only.
    const std::size_t modelBytes = alone.str().size() - withoutModel.str().size();
    EXPECT_GT(modelBytes, 1000u);
    EXPECT_LT(out.str().size(), testing::binaryBytes(first).size() + withoutModel.str().size() + 64);

    std::istringstream in(out.str());
    BinaryInputStream stream(in);
    Map firstLoaded, secondLoaded;
    stream >> firstLoaded >> secondLoaded;
    ASSERT_TRUE(stream.good());
    ASSERT_NE(firstLoaded.edgeModel, nullptr);
    EXPECT_EQ(firstLoaded.edgeModel, secondLoaded.edgeModel);
}

// An older file (other coordinate system) whose two maps share records: the edge model, and
// here the key frames and points too (a map copied from another shares them). Each shared
// record is switched once; switched once per map, it would end where it started.
TEST(MapStorage, SharedRecordsOfAnOlderFileAreSwitchedOnce) {
    Map first, second;
    buildStoredMap(first);
    first.useUnifiedCoordSystem = false;
    second.copyFrom(first);
    ASSERT_EQ(second.edgeModel, first.edgeModel);

    std::ostringstream out;
    {
        BinaryOutputStream stream(out);
        stream << first << second;
    }
    std::istringstream in(out.str());
    BinaryInputStream stream(in);
    Map firstLoaded, secondLoaded;
    stream >> firstLoaded >> secondLoaded;
    ASSERT_TRUE(stream.good());
    ASSERT_EQ(firstLoaded.edgeModel, secondLoaded.edgeModel);
    ASSERT_EQ(firstLoaded.points.front().get(), secondLoaded.points.front().get());
    const auto switched = [](const TooN::Vector<3, float>& p) { return TooN::makeVector(-p[0], p[2], p[1]); };
    for (const Map* loaded : {&firstLoaded, &secondLoaded}) {
        EXPECT_TRUE(loaded->useUnifiedCoordSystem);
        for (std::size_t i = 0; i < first.points.size(); ++i)
            EXPECT_EQ(loaded->points[i].getWorldPos(), switched(first.points[i].getWorldPos())) << i;
        for (std::size_t i = 0; i < first.edgeModel->lineModel.size(); ++i)
            EXPECT_EQ(loaded->edgeModel->lineModel[i]->worldPos, switched(first.edgeModel->lineModel[i]->worldPos));
        const TooN::SE3<float> expectedPose = first.keyFrames[1].getCamFromWorld() * Map::coordinateSwitch().inverse();
        const TooN::Vector<6, float> difference = loaded->keyFrames[1].getCamFromWorld().ln() - expectedPose.ln();
        EXPECT_LT(std::sqrt(difference * difference), 1e-5f);
        // Its scale describes its points as they are now.
        EXPECT_EQ(loaded->mapScale.xMin, loaded->calculateMapScale().xMin);
    }
}

TEST(MapStorage, VersionAboveTheSupportedOneIsRefusedWithItsMessage) {
    for (const int version : {81, 80}) {
        SCOPED_TRACE(version);
        Map stored;
        buildStoredMap(stored);
        stored.mapVersion = version;
        for (const StoredForm form : {StoredForm::BinaryTemplate, StoredForm::BinaryEvents}) {
            Map loaded;
            ::testing::internal::CaptureStdout();
            testing::storeAndLoad(form, stored, loaded);
            const std::string printed = ::testing::internal::GetCapturedStdout();
            EXPECT_EQ(loaded.mapVersion, version);
            if (version == 81) {
                EXPECT_EQ(printed,
                          "Error reading nvo: supplied nvo file has version number 8.1, this client supports nvo "
                          "files only up to version number 8.0\n");
                EXPECT_FALSE(loaded.good);
                EXPECT_TRUE(loaded.keyFrames.empty());
                EXPECT_TRUE(loaded.points.empty());
                EXPECT_TRUE(loaded.mapName.empty());
                EXPECT_EQ(loaded.edgeModel, nullptr);
            } else {
                EXPECT_EQ(printed, "");
                EXPECT_TRUE(loaded.good);
            }
        }
    }
}

TEST(MapStorage, CoordinateSystemSwitchIsAppliedOnce) {
    Map stored;
    buildStoredMap(stored);
    stored.useUnifiedCoordSystem = false;
    const TooN::SE3<float> flip = Map::coordinateSwitch();
    EXPECT_EQ(flip.get_rotation().get_matrix()[0], TooN::makeVector(-1.0f, 0.0f, 0.0f));
    EXPECT_EQ(flip.get_rotation().get_matrix()[1], TooN::makeVector(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(flip.get_rotation().get_matrix()[2], TooN::makeVector(0.0f, 1.0f, 0.0f));

    for (const StoredForm form : {StoredForm::BinaryTemplate, StoredForm::BinaryEvents}) {
        SCOPED_TRACE(testing::nameOf(form));
        Map loaded;
        ASSERT_TRUE(testing::storeAndLoad(form, stored, loaded));
        EXPECT_TRUE(loaded.useUnifiedCoordSystem);
        for (std::size_t i = 0; i < stored.points.size(); ++i) {
            const TooN::Vector<3, float> p = stored.points[i].getWorldPos();
            EXPECT_EQ(loaded.points[i].getWorldPos(), TooN::makeVector(-p[0], p[2], p[1]));
        }
        const TooN::Vector<3, float> edge = stored.edgeModel->lineModel[1]->worldPos;
        EXPECT_EQ(loaded.edgeModel->lineModel[1]->worldPos, TooN::makeVector(-edge[0], edge[2], edge[1]));

        // Stored again with the flag set, nothing moves.
        Map again;
        ASSERT_TRUE(testing::storeAndLoad(form, loaded, again));
        for (std::size_t i = 0; i < loaded.points.size(); ++i)
            EXPECT_EQ(again.points[i].getWorldPos(), loaded.points[i].getWorldPos());
    }

    // The switch is its own inverse.
    Map map;
    buildStoredMap(map);
    const TooN::Vector<3, float> before = map.points[3].getWorldPos();
    map.switchCoordinateSystem();
    map.switchCoordinateSystem();
    EXPECT_EQ(map.points[3].getWorldPos(), before);
    EXPECT_TRUE(map.useUnifiedCoordSystem);
}

TEST(MapStorage, LoadingRepairsTheMap) {
    Map stored;
    auto built = fillMap(stored, 3, 9);
    stored.useUnifiedCoordSystem = true;
    stored.addKeyFrame(KeyFrame());      // no measurements: dropped
    built.points[4]->bad = true;         // bad: dropped from the list, measurements stay
    stored.covisibilityGraph.resetGraph();  // rebuilt from the measurements
    // No forest and no scale: both made on loading.
    for (const StoredForm form : {StoredForm::BinaryTemplate, StoredForm::BinaryEvents}) {
        SCOPED_TRACE(testing::nameOf(form));
        Map loaded;
        ASSERT_TRUE(testing::storeAndLoad(form, stored, loaded));
        EXPECT_TRUE(loaded.good);
        EXPECT_EQ(loaded.keyFrames.size(), 3u);
        EXPECT_EQ(loaded.keyFrameCount, 3);
        EXPECT_EQ(loaded.points.size(), 8u);
        EXPECT_EQ(loaded.mapFramePoints.inverseMap.size(), 9u);
        expectCovisibilityMatches(loaded);
        EXPECT_FALSE(loaded.covisibilityGraph.empty());
        EXPECT_EQ(loaded.forest.treeCount(), 16u);
        EXPECT_EQ(loaded.forest.imageCount(), 8u);
        EXPECT_TRUE(loaded.useRandomForest);
        EXPECT_GE(loaded.mapScale.medianDepth, 0.0);
        EXPECT_DOUBLE_EQ(loaded.mapScale.medianDepth, loaded.calculateMapScale().medianDepth);
    }

    // A scale computed before storing is kept as stored.
    stored.mapScale.medianDepth = 42.0;
    Map loaded;
    ASSERT_TRUE(testing::storeAndLoad(StoredForm::BinaryTemplate, stored, loaded));
    EXPECT_EQ(loaded.mapScale.medianDepth, 42.0);
}

// A stored key frame or point handle without data record is refused: the map stays empty and
// not good instead of being walked later.
TEST(MapStorage, HandlesWithoutRecordsMakeTheMapNotGood) {
    Map stored;
    auto built = fillMap(stored, 2, 3);
    stored.useUnifiedCoordSystem = true;
    stored.mapFramePoints.insert(KeyFrame(nullptr), built.points[0], testing::measurementFor(3));
    for (const StoredForm form : {StoredForm::BinaryTemplate, StoredForm::BinaryEvents}) {
        SCOPED_TRACE(testing::nameOf(form));
        Map loaded;
        ::testing::internal::CaptureStderr();
        testing::storeAndLoad(form, stored, loaded);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("no data record"), std::string::npos);
        EXPECT_FALSE(loaded.good);
        EXPECT_TRUE(loaded.keyFrames.empty());
        EXPECT_TRUE(loaded.mapFramePoints.directMap.empty());
    }
}

TEST(MapStorage, RelationshipWithoutDirectMapThrows) {
    Map map;
    SerializerCache cache;
    std::map<std::string, Variant> members;
    members["mapFramePoints"] = Variant(std::map<std::string, Variant>{});
    members["mapName"] = Variant("kept");
    EXPECT_THROW(map.fromCompositeData(members, cache), std::out_of_range);
    EXPECT_EQ(map.mapName, "kept");
    EXPECT_FALSE(map.good);
}

TEST(MapStorage, ContentInfoRoundTrip) {
    Map map;
    buildStoredMap(map);
    const MapContentInfo info = map.getContentInfo();
    for (const StoredForm form : testing::kStoredForms) {
        SCOPED_TRACE(testing::nameOf(form));
        MapContentInfo loaded;
        loaded.points.resize(40);
        ASSERT_TRUE(testing::storeAndLoad(form, info, loaded));
        EXPECT_EQ(loaded.mapName, "desk");
        EXPECT_EQ(loaded.nbOfKeyframes, 4);
        EXPECT_EQ(loaded.nbOfPoints, 12);
        EXPECT_EQ(loaded.nbOfEdges, 3);
        EXPECT_EQ(loaded.thumbnail, info.thumbnail);
        EXPECT_EQ(loaded.points, info.points);
        EXPECT_EQ(loaded.useUnifiedCoordSystem, true);
    }
}

}  // namespace
}  // namespace ostrel
