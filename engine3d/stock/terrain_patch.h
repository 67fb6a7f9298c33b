#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine3d/base/bounding_box.h"
#include "engine3d/base/vector2.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/graphics/texture.h"

namespace gameplay {

class Material;
class Model;
class Pass;
class Terrain;

// One rectangle of a terrain's cells with a model per level of detail, the layers that texture
// it and the samplers those layers read. It watches the camera it last chose a level for, and
// chooses again only when that camera changes or reports a change.
//
// Threads: the render thread only, with the GL context current.
class TerrainPatch : public Camera::Listener {
    friend class Terrain;
    friend class TerrainAutoBindingResolver;

  public:
    // One texture layer: its sampler, and from layer 1 on the blend map channel that weighs it.
    struct Layer {
        int index = 0;
        int textureIndex = -1;
        Vector2 textureRepeat = Vector2::one();
        int blendIndex = -1;
        int blendChannel = 0;
    };

    // The grid step of each level, level 0 first.
    std::vector<unsigned int> getLevelSteps() const;
    unsigned int getLevelCount() const { return static_cast<unsigned int>(_levels.size()); }
    // Null past the end.
    Model* getLevelModel(unsigned int level) const;
    // The material of a level; -1: the level last chosen for the active camera, 0 without one.
    Material* getMaterial(int level = -1) const;
    int getRow() const { return _row; }
    int getColumn() const { return _column; }
    unsigned int getIndex() const { return _index; }
    unsigned int getLayerCount() const { return static_cast<unsigned int>(_layers.size()); }
    // The sampler list, with empty (null) slots where a texture went out of use.
    const std::vector<Texture::Sampler*>& getSamplers() const { return _samplers; }
    // Local bounds of level 0, or those taken into the world by the terrain's node.
    const BoundingBox& getBoundingBox(bool worldSpace) const;
    // The define text the level materials are built with.
    std::string getMaterialDefines() const;

    void cameraChanged(Camera* camera) override;

  private:
    struct LayerCompare {
        bool operator()(const Layer* a, const Layer* b) const { return a->index < b->index; }
    };
    struct Level {
        Model* model = nullptr;
        unsigned int step = 1;
    };
    enum Bits : unsigned int { DIRTY_MATERIAL = 1, DIRTY_WORLD_BOUNDS = 2, DIRTY_LEVEL = 4 };

    // The cells x1 .. x2, z1 .. z2 of heights (columns x rows).
    TerrainPatch(Terrain* terrain, unsigned int index, int row, int column, const float* heights,
                 unsigned int columns, unsigned int rows, unsigned int x1, unsigned int z1,
                 unsigned int x2, unsigned int z2, float xOffset, float zOffset,
                 unsigned int maxStep, float skirtScale);
    ~TerrainPatch() override;
    TerrainPatch(const TerrainPatch&) = delete;
    TerrainPatch& operator=(const TerrainPatch&) = delete;

    void addLevel(const float* heights, unsigned int columns, unsigned int rows, unsigned int x1,
                  unsigned int z1, unsigned int x2, unsigned int z2, float xOffset, float zOffset,
                  unsigned int step, float skirtScale);
    bool setLayer(int index, const char* texturePath, const Vector2& textureRepeat,
                  const char* blendPath, int blendChannel);
    // The slot of a sampler over the texture at path (added, or a reference more on the one
    // there); -1 when it cannot be loaded as a 2D texture.
    int addSampler(const char* path);
    void releaseSampler(int slot);
    void deleteLayer(Layer* layer);
    // Rebuilds the level materials when dirty; false when one cannot be made.
    bool updateMaterial();
    // Rebinds every level's material to the terrain's node.
    void bindMaterials();
    unsigned int computeLevel(Camera* camera, const BoundingBox& worldBounds);
    unsigned int draw(bool wireframe);
    void setMaterialDirty() { _bits |= DIRTY_MATERIAL; }
    void setWorldBoundsDirty() { _bits |= DIRTY_WORLD_BOUNDS; }

    static std::string passDefines(Pass* pass, void* cookie);

    Terrain* _terrain;
    unsigned int _index;
    int _row;
    int _column;
    std::vector<Level> _levels;
    std::set<Layer*, LayerCompare> _layers;
    std::vector<Texture::Sampler*> _samplers;
    BoundingBox _boundingBox;
    mutable BoundingBox _boundingBoxWorld;
    Camera* _camera = nullptr;
    unsigned int _level = 0;
    mutable unsigned int _bits = DIRTY_MATERIAL | DIRTY_WORLD_BOUNDS | DIRTY_LEVEL;
};

}  // namespace gameplay
