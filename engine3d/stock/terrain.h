#pragma once

#include <string>
#include <vector>

#include "engine3d/base/bounding_box.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/ref.h"
#include "engine3d/base/vector2.h"
#include "engine3d/base/vector3.h"
#include "engine3d/core/model/drawable.h"
#include "engine3d/core/scene/transform.h"
#include "engine3d/graphics/texture.h"

namespace gameplay {

class HeightField;
class Properties;
class TerrainPatch;

// A height field drawn as a grid of patches, each with levels of detail (level 0 the finest,
// each further level with twice the step), textured by layers that blend through blend maps.
// The terrain sits centred on its node's origin: local x runs along the field's columns, local z
// along its rows, local y is height.
//
// Terrain files and the files they name are outside input: a file that cannot be read, or that
// names a height field the engine cannot use, gives no terrain.
//
// Threads: the render thread only, with the GL context current.
class Terrain : public Ref, public Drawable, public Transform::Listener {
    friend class TerrainPatch;
    friend class TerrainAutoBindingResolver;

  public:
    enum Flags : unsigned int { DEBUG_PATCHES = 1, FRUSTUM_CULLING = 2, LEVEL_OF_DETAIL = 8 };

    // The material every patch level uses unless the terrain names another.
    static constexpr const char* kDefaultMaterialPath = "res/materials/terrain.material";

    // From a terrain file (its top namespace, or the first child of an unnamed top).
    static Terrain* create(const char* path);
    // From a "terrain" namespace: "heightmap" (a ".png" path, or a namespace with "path" and,
    // for ".raw"/".r16", "size"), "size", "patchSize", "detailLevels", "skirtScale",
    // "normalMap", "material" and "layer" children. Null for a missing namespace, no usable
    // height field, or a field of fewer than two rows or columns.
    static Terrain* create(Properties* properties);
    // Over heightField (one reference taken) with the local scale per cell and unit of height.
    // patchSize 0 or beyond the field takes min(rows, columns, 32); a patch never holds more
    // vertices than 16-bit indices reach. detailLevels 0 is taken as 1. Null for a field of
    // fewer than two rows or columns.
    static Terrain* create(HeightField* heightField, const Vector3& scale = Vector3::one(),
                           unsigned int patchSize = 32, unsigned int detailLevels = 1,
                           float skirtScale = 0.0f, const char* normalMapPath = nullptr,
                           const char* materialPath = nullptr);

    HeightField* getHeightField() const { return _heightField; }
    const Vector3& getLocalScale() const { return _localScale; }
    const char* getMaterialPath() const { return _materialPath.c_str(); }
    Texture::Sampler* getNormalMap() const { return _normalMap; }

    bool isFlagSet(Flags flag) const { return (_flags & flag) != 0; }
    // Toggling DEBUG_PATCHES rebuilds every patch's materials at their next draw.
    void setFlag(Flags flag, bool on);

    unsigned int getPatchCount() const { return static_cast<unsigned int>(_patches.size()); }
    // Null past the end.
    TerrainPatch* getPatch(unsigned int index) const;
    // Local bounds, merged from the patches' finest levels.
    const BoundingBox& getBoundingBox() const { return _boundingBox; }

    // The height at world x, z: the point taken into the field by the inverse of (node world
    // matrix x local scale) without its translation, so a moved terrain is not followed.
    float getHeight(float x, float z) const;

    // Sets layer `index` (replacing one of that index) on every patch of that patch row and
    // column (-1: any). False without a texture path, or when a patch could not take the layer
    // (its texture or blend map cannot be loaded as a 2D texture).
    bool setLayer(int index, const char* texturePath, const Vector2& textureRepeat = Vector2::one(),
                  const char* blendPath = nullptr, int blendChannel = 0, int row = -1,
                  int column = -1);

    // Draws every patch; the sum of their counts.
    unsigned int draw(bool wireframe = false) override;
    // A terrain is not cloned: null.
    Drawable* clone(NodeCloneContext& context) override;
    // Rebinds every level's material to the node.
    void setNode(Node* node) override;
    void transformChanged(Transform* transform, long cookie) override;

  private:
    Terrain() = default;
    ~Terrain() override;
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // The terrain and its patches, without materials.
    static Terrain* createPatches(HeightField* heightField, const Vector3& scale,
                                  unsigned int patchSize, unsigned int detailLevels,
                                  float skirtScale, const char* normalMapPath,
                                  const char* materialPath);
    // The inverse of (node world matrix x local scale); identity scale without a node.
    const Matrix& getInverseWorldMatrix() const;

    std::string _materialPath = kDefaultMaterialPath;
    HeightField* _heightField = nullptr;
    Vector3 _localScale;
    std::vector<TerrainPatch*> _patches;
    Texture::Sampler* _normalMap = nullptr;
    unsigned int _flags = FRUSTUM_CULLING | LEVEL_OF_DETAIL;
    BoundingBox _boundingBox;
    mutable Matrix _inverseWorldMatrix;
    mutable bool _inverseWorldDirty = true;
};

}  // namespace gameplay
