#include "engine3d/stock/tile_set.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine3d/base/properties.h"
#include "engine3d/base/rectangle.h"
#include "engine3d/base/vector3.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/graphics/texture.h"
#include "engine3d/stock/sprite_batch.h"
#include "engine3d/stock/sprite_support.h"

namespace gameplay {

namespace {

// An unset tile: both coordinates not a number (all bits set), so never 0 or more.
Vector2 unsetTile() {
    const float none = std::numeric_limits<float>::quiet_NaN();
    return Vector2(none, none);
}

}  // namespace

TileSet::TileSet() : _color(1.0f, 1.0f, 1.0f, 1.0f) {}

TileSet::~TileSet() { delete _batch; }

SpriteBatch* TileSet::createBatch(Texture* texture) {
    SpriteBatch* batch = SpriteBatch::create(texture);
    if (batch == nullptr) return nullptr;
    batch->getSampler()->setWrapMode(Texture::CLAMP, Texture::CLAMP, Texture::CLAMP);
    batch->getSampler()->setFilterMode(Texture::NEAREST, Texture::NEAREST);
    batch->getStateBlock()->setDepthWrite(false);
    batch->getStateBlock()->setDepthTest(true);
    return batch;
}

TileSet* TileSet::create(const char* imagePath, float tileWidth, float tileHeight,
                         unsigned int rowCount, unsigned int columnCount) {
    if (imagePath == nullptr || !(tileWidth > 0.0f) || !(tileHeight > 0.0f) || rowCount == 0 ||
        columnCount == 0) {
        return nullptr;
    }
    Texture* texture = Texture::create(imagePath, false);
    if (texture == nullptr) return nullptr;
    SpriteBatch* batch = createBatch(texture);
    texture->release();
    if (batch == nullptr) return nullptr;
    auto* tileSet = new TileSet();
    tileSet->_batch = batch;
    tileSet->_tiles.assign(std::size_t{rowCount} * columnCount, unsetTile());
    tileSet->_tileWidth = tileWidth;
    tileSet->_tileHeight = tileHeight;
    tileSet->_rowCount = rowCount;
    tileSet->_columnCount = columnCount;
    tileSet->_width = tileWidth * static_cast<float>(columnCount);
    tileSet->_height = tileHeight * static_cast<float>(rowCount);
    return tileSet;
}

TileSet* TileSet::create(Properties* properties) {
    if (properties == nullptr || std::strcmp(properties->getNamespace(), "tileset") != 0) {
        return nullptr;
    }
    const char* path = properties->getString("path");
    if (path == nullptr || path[0] == '\0') return nullptr;
    const int rows = properties->getInt("rows");
    const int columns = properties->getInt("columns");
    const float tileWidth = properties->getFloat("tileWidth");
    const float tileHeight = properties->getFloat("tileHeight");
    if (rows <= 0 || columns <= 0) return nullptr;
    TileSet* tileSet = create(path, tileWidth, tileHeight, static_cast<unsigned int>(rows),
                              static_cast<unsigned int>(columns));
    if (tileSet == nullptr) return nullptr;

    Vector4 color(0.0f, 0.0f, 0.0f, 1.0f);
    if (readSpriteColor(properties, "color", &color)) tileSet->setColor(color);
    if (properties->exists("opacity")) tileSet->setOpacity(properties->getFloat("opacity"));

    properties->rewind();
    while (Properties* tile = properties->getNextNamespace()) {
        if (std::strcmp(tile->getNamespace(), "tile") != 0) continue;
        Vector2 cell;
        Vector2 source;
        if (!tile->getVector2("cell", &cell) || !tile->getVector2("source", &source)) continue;
        // Cells outside the grid are ignored.
        if (!(cell.x >= 0.0f && cell.x < static_cast<float>(columns) && cell.y >= 0.0f &&
              cell.y < static_cast<float>(rows))) {
            continue;
        }
        tileSet->setTileSource(static_cast<unsigned int>(cell.x), static_cast<unsigned int>(cell.y),
                               source);
    }
    return tileSet;
}

void TileSet::setTileSource(unsigned int column, unsigned int row, const Vector2& source) {
    if (column >= _columnCount || row >= _rowCount) return;
    _tiles[std::size_t{row} * _columnCount + column] = source;
}

bool TileSet::getTileSource(unsigned int column, unsigned int row, Vector2* source) const {
    if (column >= _columnCount || row >= _rowCount || source == nullptr) return false;
    *source = _tiles[std::size_t{row} * _columnCount + column];
    return true;
}

unsigned int TileSet::draw(bool) {
    Vector3 position = spritePlacement(_node, _batch);

    // Row 0 on top, each row left to right.
    const Vector2 size(_tileWidth, _tileHeight);
    const Vector4 color(_color.x, _color.y, _color.z, _color.w * _opacity);
    const Vector2 rotationPoint(0.5f, 0.5f);
    _batch->start();
    position.y += _tileHeight * static_cast<float>(_rowCount - 1);
    const float left = position.x;
    for (unsigned int row = 0; row < _rowCount; ++row) {
        position.x = left;
        for (unsigned int column = 0; column < _columnCount; ++column) {
            const Vector2& source = _tiles[std::size_t{row} * _columnCount + column];
            if (source.x >= 0.0f && source.y >= 0.0f) {
                _batch->draw(position, Rectangle(source.x, source.y, _tileWidth, _tileHeight), size,
                             color, rotationPoint, 0.0f);
            }
            position.x += _tileWidth;
        }
        position.y -= _tileHeight;
    }
    _batch->finish();
    return 1;
}

Drawable* TileSet::clone(NodeCloneContext& context) {
    // A batch of its own: the source deletes its batch when it goes.
    SpriteBatch* batch = createBatch(_batch->getSampler()->getTexture());
    if (batch == nullptr) return nullptr;
    auto* copy = new TileSet();
    copy->_batch = batch;
    if (_node != nullptr) {
        if (Node* clonedNode = context.findClonedNode(_node)) copy->setNode(clonedNode);
    }
    copy->_tiles = _tiles;
    copy->_tileWidth = _tileWidth;
    copy->_tileHeight = _tileHeight;
    copy->_rowCount = _rowCount;
    copy->_columnCount = _columnCount;
    copy->_width = _width;
    copy->_height = _height;
    copy->_opacity = _opacity;
    copy->_color = _color;
    return copy;
}

}  // namespace gameplay
