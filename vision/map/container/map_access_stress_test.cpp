// The map's reader/writer access across threads, run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "vision/map/container/map_access.h"
#include "vision/map/container/map_testing.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
namespace {

TEST(MapAccess, ReaderThenWriterOnOneThread) {
    Map map;
    testing::fillMap(map, 2, 3);
    MapReader reader(map);
    {
        MapWriter writer(map);
        writer.setName("nested");
        writer.setGood(true);
    }
    EXPECT_EQ(reader.getName(), "nested");
    EXPECT_TRUE(reader.isGood());
}

TEST(MapAccess, AWriterKeepsReadersOfOtherThreadsWaiting) {
    Map map;
    testing::fillMap(map, 2, 3);
    std::atomic<bool> writerHeld{false};
    std::atomic<bool> writerDone{false};
    std::atomic<bool> readerSawWriterDone{false};
    std::thread reader;
    {
        MapWriter writer(map);
        writerHeld = true;
        reader = std::thread([&] {
            MapReader shared(map);
            readerSawWriterDone = writerDone.load();
            EXPECT_EQ(shared.getName(), "written");
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        writer.setName("written");
        writerDone = true;
    }
    reader.join();
    EXPECT_TRUE(writerHeld);
    EXPECT_TRUE(readerSawWriterDone);
}

TEST(MapAccess, AnExceptionInsideAWriterScopeReleasesTheLock) {
    Map map;
    testing::fillMap(map, 2, 3);
    EXPECT_THROW(
        {
            MapWriter writer(map);
            writer.removeKeyFrame(KeyFrame(), 0);
        },
        std::out_of_range);
    std::thread other([&] {
        MapWriter writer(map);
        writer.setName("after");
    });
    other.join();
    MapReader reader(map);
    EXPECT_EQ(reader.getName(), "after");
}

// Readers mark points bad at once while other readers look at the flags, and writers clean up
// in between: the flags are the only things changed under shared access.
TEST(MapAccess, MarkBadUnderConcurrentReadersAndWriters) {
    Map map;
    auto built = testing::fillMap(map, 4, 64);
    std::vector<std::thread> threads;
    std::atomic<int> seen{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                MapReader reader(map);
                const auto& points = reader.getPoints();
                if (points.empty()) return;
                MapPoint point = points[(t * 13 + round * 7) % points.size()];
                reader.markBad(point);
                int bad = 0;
                for (const MapPoint& p : points) bad += p->bad ? 1 : 0;
                if (reader.hasBadPoints()) seen += bad > 0 ? 1 : 0;
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < 20; ++round) {
            MapWriter writer(map);
            std::vector<MapPoint> bad;
            for (const MapPoint& p : writer.getPoints())
                if (p->bad) bad.push_back(p);
            writer.removeBadPoints(bad);
        }
    });
    for (std::thread& thread : threads) thread.join();
    MapReader reader(map);
    EXPECT_GT(seen.load(), 0);
    for (const MapPoint& point : reader.getPoints()) EXPECT_TRUE(point.get() != nullptr);
}

// A loaded mesh has no render normals until the first reader asks for its rendering data; two
// readers asking at once must not both compute them into the shared mesh.
TEST(MapAccess, ReadersAskingForMeshRenderingDataAtOnce) {
    for (int round = 0; round < 20; ++round) {
        auto mesh = std::make_shared<Mesh>();
        for (int i = 0; i < 8; ++i)
            testing::addVertex(*mesh, float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1));
        testing::addSubMeshes(*mesh, 2);
        testing::addFace(*mesh, {0, 2, 3, 1}, 0);
        testing::addFace(*mesh, {4, 5, 7, 6}, 1);
        mesh->convertMeshPolygonsToTriangles();
        mesh->updateSubMeshRenderingData();
        Map map;
        map.edgeModel = std::make_shared<EdgeModel>();
        map.edgeModel->mesh = mesh;

        std::atomic<int> ready{0};
        std::vector<std::size_t> normals(2, 0);
        std::vector<std::thread> readers;
        for (int r = 0; r < 2; ++r)
            readers.emplace_back([&, r] {
                MapReader reader(map);
                ++ready;
                while (ready.load() < 2) std::this_thread::yield();
                MeshRenderingData data;
                ASSERT_TRUE(map.getMeshRenderingData(data));
                normals[r] = data.subMeshes.at(1).vertexNormals.size();
            });
        for (std::thread& reader : readers) reader.join();
        EXPECT_EQ(normals[0], normals[1]);
        EXPECT_GT(normals[0], 0u);
    }
}

}  // namespace
}  // namespace ostrel
