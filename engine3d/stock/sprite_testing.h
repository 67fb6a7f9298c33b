#pragma once

// Shared by the sprite, tile-set and particle tests: the quads a drawable queued in its sprite
// batch (they stay queued after the batch finishes), and a small properties text read as a
// namespace.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine3d/base/properties.h"
#include "engine3d/stock/mesh_batch.h"
#include "engine3d/stock/sprite_batch.h"
#include "engine3d/stock/stock_testing.h"
#include "engine3d/testing/memory_stream.h"

namespace gameplay::testkit {

inline std::vector<SpriteBatch::SpriteVertex> batchVertices(const SpriteBatch* batch) {
    const MeshBatch* mesh = batch->getMeshBatch();
    const auto* first = reinterpret_cast<const SpriteBatch::SpriteVertex*>(mesh->getVertices());
    return std::vector<SpriteBatch::SpriteVertex>(first, first + mesh->getVertexCount());
}

// The text parsed; its first namespace is what the creators take.
class PropertiesText {
  public:
    explicit PropertiesText(const std::string& text) {
        MemoryStream stream(text);
        _root = std::make_unique<Properties>(&stream);
        _top = _root.get();
        if (_top->getNamespace()[0] == '\0') {
            _top->rewind();
            _top = _top->getNextNamespace();
        }
    }
    Properties* top() const { return _top; }

  private:
    std::unique_ptr<Properties> _root;
    Properties* _top = nullptr;
};

}  // namespace gameplay::testkit
