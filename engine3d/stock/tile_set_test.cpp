#include "engine3d/stock/tile_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/stock/sprite_batch.h"
#include "engine3d/stock/sprite_testing.h"

namespace gameplay {
namespace {

using testkit::batchVertices;
using testkit::kGridAtlas;  // 512 x 512
using testkit::PropertiesText;

class TileSetTest : public testkit::StockTest {
  protected:
    static TileSet* tileSetFrom(const std::string& lines) {
        PropertiesText text("tileset\n{\n    path = " + std::string(kGridAtlas) + "\n" + lines +
                            "}\n");
        return TileSet::create(text.top());
    }
};

// The bottom-left corner and texture start of each queued tile, in order.
struct Tile {
    float x, y, u, v;
};

std::vector<Tile> drawnTiles(TileSet* tileSet) {
    EXPECT_EQ(tileSet->draw(), 1u);
    const auto vertices = batchVertices(tileSet->getBatch());
    std::vector<Tile> tiles;
    for (std::size_t i = 0; i + 3 < vertices.size(); i += 4) {
        // Vertex 1 is the corner at (x, y), with the source's first texture corner in u.
        tiles.push_back({vertices[i + 1].x, vertices[i + 1].y, vertices[i].u, vertices[i].v});
    }
    return tiles;
}

TEST_F(TileSetTest, SetTilesDrawRowZeroOnTopAndOthersNotAtAll) {
    // 3 columns x 2 rows of 32 x 16; cells outside the grid in the file are ignored.
    TileSet* tiles = tileSetFrom(
        "    rows = 2\n    columns = 3\n    tileWidth = 32\n    tileHeight = 16\n"
        "    opacity = 0.5\n    color = 1, 0.5, 0.25, 0.8\n"
        "    tile\n    {\n        cell = 0, 0\n        source = 64, 0\n    }\n"
        "    tile\n    {\n        cell = 2, 1\n        source = 0, 256\n    }\n"
        "    tile\n    {\n        cell = 3, 0\n        source = 8, 8\n    }\n"
        "    tile\n    {\n        cell = -1, 1\n        source = 8, 8\n    }\n"
        "    tile\n    {\n        cell = 0, 2\n        source = 8, 8\n    }\n");
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->getWidth(), 96.0f);
    EXPECT_EQ(tiles->getHeight(), 32.0f);
    const std::vector<Tile> drawn = drawnTiles(tiles);
    ASSERT_EQ(drawn.size(), 2u);
    // Row 0 at y = tile height x (rows - 1), row 1 below it.
    EXPECT_FLOAT_EQ(drawn[0].x, 0.0f);
    EXPECT_FLOAT_EQ(drawn[0].y, 16.0f);
    EXPECT_FLOAT_EQ(drawn[0].u, 64.0f / 512.0f);
    EXPECT_FLOAT_EQ(drawn[1].x, 64.0f);
    EXPECT_FLOAT_EQ(drawn[1].y, 0.0f);
    EXPECT_FLOAT_EQ(drawn[1].v, 1.0f - 256.0f / 512.0f);
    EXPECT_FLOAT_EQ(batchVertices(tiles->getBatch())[0].a, 0.4f);
    EXPECT_FALSE(tiles->getBatch()->getStateBlock()->getDepthWrite());

    Vector2 source;
    ASSERT_TRUE(tiles->getTileSource(2, 1, &source));
    EXPECT_EQ(source.y, 256.0f);
    // A tile never set reads as not a number and is not drawn.
    ASSERT_TRUE(tiles->getTileSource(1, 0, &source));
    EXPECT_TRUE(std::isnan(source.x));
    tiles->release();
}

TEST_F(TileSetTest, CellsOutsideTheGridAreIgnoredBySetAndGet) {
    TileSet* tiles = TileSet::create(kGridAtlas, 16, 16, 2, 3);
    ASSERT_NE(tiles, nullptr);
    // Past the last column or row: without the check these wrote past the tile table.
    for (const auto& [column, row] : {std::pair{3u, 0u}, std::pair{0u, 2u}, std::pair{7u, 9u},
                                      std::pair{4294967295u, 0u}}) {
        tiles->setTileSource(column, row, Vector2(1, 1));
        Vector2 source(5, 5);
        EXPECT_FALSE(tiles->getTileSource(column, row, &source));
        EXPECT_EQ(source.x, 5.0f);
    }
    EXPECT_EQ(drawnTiles(tiles).size(), 0u);
    tiles->setTileSource(2, 1, Vector2(0, 0));
    EXPECT_EQ(drawnTiles(tiles).size(), 1u);
    tiles->release();
}

TEST_F(TileSetTest, CreationNeedsAPathAndSizesAndCountsAboveZero) {
    for (const char* lines : {
             "    rows = 0\n    columns = 3\n    tileWidth = 32\n    tileHeight = 16\n",
             "    rows = 2\n    columns = -3\n    tileWidth = 32\n    tileHeight = 16\n",
             "    rows = 2\n    columns = 3\n    tileWidth = 0\n    tileHeight = 16\n",
             "    rows = 2\n    columns = 3\n    tileWidth = 32\n    tileHeight = -16\n",
             "    rows = 2\n    columns = 3\n    tileWidth = 32\n",
         }) {
        EXPECT_EQ(tileSetFrom(lines), nullptr) << lines;
    }
    EXPECT_EQ(TileSet::create(PropertiesText("tileset\n{\n    rows = 1\n    columns = 1\n"
                                             "    tileWidth = 1\n    tileHeight = 1\n}\n")
                                  .top()),
              nullptr);
    EXPECT_EQ(TileSet::create(PropertiesText("sprite\n{\n    path = x\n}\n").top()), nullptr);
    EXPECT_EQ(TileSet::create(static_cast<Properties*>(nullptr)), nullptr);
    EXPECT_EQ(TileSet::create("none.png", 16, 16, 1, 1), nullptr);
}

TEST_F(TileSetTest, AClonesBatchIsItsOwn) {
    TileSet* tiles = TileSet::create(kGridAtlas, 16, 8, 2, 2);
    ASSERT_NE(tiles, nullptr);
    tiles->setTileSource(1, 1, Vector2(32, 32));
    tiles->setOpacity(0.5f);
    NodeCloneContext context;
    auto* copy = static_cast<TileSet*>(tiles->clone(context));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getBatch(), tiles->getBatch());
    tiles->release();
    const std::vector<Tile> drawn = drawnTiles(copy);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].x, 16.0f);
    EXPECT_FLOAT_EQ(drawn[0].y, 0.0f);
    EXPECT_EQ(copy->getOpacity(), 0.5f);
    EXPECT_EQ(copy->getRowCount(), 2u);
    copy->release();
}

}  // namespace
}  // namespace gameplay
