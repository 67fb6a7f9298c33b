#pragma once

#include <vector>

#include "engine3d/base/ref.h"
#include "engine3d/base/vector2.h"
#include "engine3d/base/vector4.h"
#include "engine3d/core/model/drawable.h"

namespace gameplay {

class Properties;
class SpriteBatch;
class Texture;

// A grid of rows x columns tiles, each a tile-sized rectangle of one image, drawn through a
// sprite batch of its own with row 0 on top. A tile whose source was never set is not drawn.
// Placement follows the node and the scene's camera as a sprite's does.
//
// Threads: the render thread only, with the GL context current.
class TileSet : public Ref, public Drawable {
  public:
    // Null without an image, or for a size or count that is not above 0.
    static TileSet* create(const char* imagePath, float tileWidth, float tileHeight,
                           unsigned int rowCount, unsigned int columnCount);
    // From a "tileset" namespace ("path", "rows", "columns", "tileWidth", "tileHeight" required
    // above 0); tiles whose cell lies outside the grid are ignored.
    static TileSet* create(Properties* properties);

    // The texel position of a cell's tile; a cell outside the grid is ignored.
    void setTileSource(unsigned int column, unsigned int row, const Vector2& source);
    // False (source untouched) for a cell outside the grid.
    bool getTileSource(unsigned int column, unsigned int row, Vector2* source) const;

    float getTileWidth() const { return _tileWidth; }
    float getTileHeight() const { return _tileHeight; }
    unsigned int getRowCount() const { return _rowCount; }
    unsigned int getColumnCount() const { return _columnCount; }
    float getWidth() const { return _width; }
    float getHeight() const { return _height; }
    void setOpacity(float opacity) { _opacity = opacity; }
    float getOpacity() const { return _opacity; }
    void setColor(const Vector4& color) { _color = color; }
    const Vector4& getColor() const { return _color; }
    SpriteBatch* getBatch() const { return _batch; }

    // Draws every set tile; 1.
    unsigned int draw(bool wireframe = false) override;
    // The same tiles, sizes, colour and opacity over a batch of its own, on the cloned node.
    Drawable* clone(NodeCloneContext& context) override;

  private:
    TileSet();
    ~TileSet() override;
    TileSet(const TileSet&) = delete;
    TileSet& operator=(const TileSet&) = delete;

    // A batch over texture with the tile set's sampling and depth state; null when none is made.
    static SpriteBatch* createBatch(Texture* texture);

    std::vector<Vector2> _tiles;
    float _tileWidth = 0.0f;
    float _tileHeight = 0.0f;
    unsigned int _rowCount = 0;
    unsigned int _columnCount = 0;
    float _width = 0.0f;
    float _height = 0.0f;
    SpriteBatch* _batch = nullptr;
    float _opacity = 1.0f;
    Vector4 _color;
};

}  // namespace gameplay
