#include "engine3d/stock/terrain.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "engine3d/base/file_system.h"
#include "engine3d/base/properties.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/stock/height_field.h"
#include "engine3d/stock/terrain_patch.h"

namespace gameplay {

namespace {

// The largest patch side in cells for 16-bit indices: the finest level of a patch of n cells
// holds (n + 1)^2 vertices, (n + 3)^2 with skirts.
constexpr unsigned int kMaxPatchCells = 255;
constexpr unsigned int kMaxPatchCellsWithSkirts = 253;

// The height field a "heightmap" names, heights 0 to 1; null when it cannot be made.
HeightField* readHeightMap(Properties* terrain) {
    std::string path;
    if (Properties* heightMap = terrain->getNamespace("heightmap", true)) {
        if (!heightMap->getPath("path", &path)) return nullptr;
        const std::string extension = FileSystem::getExtension(path.c_str());
        if (extension == ".PNG") return HeightField::create(path.c_str(), 0, 0, 0.0f, 1.0f);
        if (extension != ".RAW" && extension != ".R16") return nullptr;
        // Headerless files say nothing of their size.
        Vector2 size;
        if (!heightMap->getVector2("size", &size)) return nullptr;
        if (!(size.x >= 0.0f && size.x <= 4294967295.0f && size.y >= 0.0f &&
              size.y <= 4294967295.0f)) {
            return nullptr;
        }
        return HeightField::create(path.c_str(), static_cast<unsigned int>(size.x),
                                   static_cast<unsigned int>(size.y), 0.0f, 1.0f);
    }
    // A plain path can only name an image.
    if (!terrain->getPath("heightmap", &path)) return nullptr;
    if (FileSystem::getExtension(path.c_str()) != ".PNG") return nullptr;
    return HeightField::create(path.c_str(), 0, 0, 0.0f, 1.0f);
}

// The blend map channel of a "channel" text: its first character, R/G/B/A or 0 to 3.
int blendChannelOf(const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    switch (std::toupper(static_cast<unsigned char>(text[0]))) {
        case 'G': case '1': return 1;
        case 'B': case '2': return 2;
        case 'A': case '3': return 3;
        default: return 0;
    }
}

// The "layer" children of a terrain namespace, each set on the patches it names.
void readLayers(Terrain* terrain, Properties* properties) {
    int index = -1;
    properties->rewind();
    while (Properties* layer = properties->getNextNamespace()) {
        if (std::string(layer->getNamespace()) != "layer") continue;
        index = layer->exists("index") ? layer->getInt("index") : index + 1;
        std::string texturePath;
        Vector2 repeat(1.0f, 1.0f);
        if (Properties* texture = layer->getNamespace("texture", true)) {
            texture->getPath("path", &texturePath);
            if (!texture->getVector2("repeat", &repeat)) repeat.set(1.0f, 1.0f);
        }
        std::string blendPath;
        int channel = 0;
        if (Properties* blend = layer->getNamespace("blend", true)) {
            blend->getPath("path", &blendPath);
            channel = blendChannelOf(blend->getString("channel"));
        }
        const int row = layer->exists("row") ? layer->getInt("row") : -1;
        const int column = layer->exists("column") ? layer->getInt("column") : -1;
        // A layer that cannot be loaded is left out; the terrain draws without it.
        terrain->setLayer(index, texturePath.empty() ? nullptr : texturePath.c_str(), repeat,
                          blendPath.empty() ? nullptr : blendPath.c_str(), channel, row, column);
    }
}

}  // namespace

Terrain::~Terrain() {
    for (TerrainPatch* patch : _patches) delete patch;
    if (_normalMap != nullptr) _normalMap->release();
    if (_heightField != nullptr) _heightField->release();
    if (_node != nullptr) _node->removeListener(this);
}

Terrain* Terrain::create(const char* path) {
    std::unique_ptr<Properties> properties(Properties::create(path));
    if (!properties) return nullptr;
    Properties* terrain = properties.get();
    if (terrain->getNamespace()[0] == '\0') {
        terrain->rewind();
        terrain = terrain->getNextNamespace();
    }
    return create(terrain);
}

Terrain* Terrain::create(Properties* properties) {
    if (properties == nullptr) return nullptr;
    HeightField* heightField = readHeightMap(properties);
    if (heightField == nullptr) return nullptr;
    const auto columns = static_cast<float>(heightField->getColumnCount());
    const auto rows = static_cast<float>(heightField->getRowCount());

    // Each side of the size the field's own unless given.
    Vector3 size;
    properties->getVector3("size", &size);
    if (!(size.x > 0.0f)) size.x = columns;
    if (!(size.y > 0.0f)) size.y = (rows + columns) * 0.5f * 0.3f;
    if (!(size.z > 0.0f)) size.z = rows;
    const Vector3 scale(size.x / (columns - 1.0f), size.y, size.z / (rows - 1.0f));

    const int patchSize = properties->getInt("patchSize");
    const int detailLevels = properties->getInt("detailLevels");
    const float skirtScale = properties->getFloat("skirtScale");
    std::string normalMap;
    properties->getPath("normalMap", &normalMap);
    const char* material = properties->getString("material", "");

    Terrain* terrain = createPatches(heightField, scale, patchSize > 0 ? static_cast<unsigned int>(patchSize) : 0,
                              detailLevels > 1 ? static_cast<unsigned int>(detailLevels) : 1,
                              skirtScale > 0.0f ? skirtScale : 0.0f, normalMap.c_str(), material);
    heightField->release();
    if (terrain == nullptr) return nullptr;
    readLayers(terrain, properties);
    for (TerrainPatch* patch : terrain->_patches) patch->updateMaterial();
    return terrain;
}

Terrain* Terrain::create(HeightField* heightField, const Vector3& scale, unsigned int patchSize,
                         unsigned int detailLevels, float skirtScale, const char* normalMapPath,
                         const char* materialPath) {
    Terrain* terrain = createPatches(heightField, scale, patchSize, detailLevels, skirtScale,
                                     normalMapPath, materialPath);
    if (terrain == nullptr) return nullptr;
    for (TerrainPatch* patch : terrain->_patches) patch->updateMaterial();
    return terrain;
}

Terrain* Terrain::createPatches(HeightField* heightField, const Vector3& scale,
                                unsigned int patchSize, unsigned int detailLevels,
                                float skirtScale, const char* normalMapPath,
                                const char* materialPath) {
    if (heightField == nullptr) return nullptr;
    const unsigned int columns = heightField->getColumnCount();
    const unsigned int rows = heightField->getRowCount();
    // A single row or column has no cells to draw (and no scale per cell).
    if (columns < 2 || rows < 2) return nullptr;
    if (patchSize == 0 || patchSize > columns || patchSize > rows) {
        patchSize = std::min({columns, rows, 32u});
    }
    if (!(skirtScale > 0.0f)) skirtScale = 0.0f;
    // Levels index their vertices with 16 bits.
    patchSize = std::min(patchSize, skirtScale > 0.0f ? kMaxPatchCellsWithSkirts : kMaxPatchCells);
    detailLevels = std::clamp(detailLevels, 1u, 32u);

    auto* terrain = new Terrain();
    heightField->addRef();
    terrain->_heightField = heightField;
    terrain->_localScale = scale;
    if (materialPath != nullptr && materialPath[0] != '\0') terrain->_materialPath = materialPath;
    if (normalMapPath != nullptr && normalMapPath[0] != '\0') {
        terrain->_normalMap = Texture::Sampler::create(normalMapPath, true);
        if (terrain->_normalMap != nullptr) {
            terrain->_normalMap->setWrapMode(Texture::CLAMP, Texture::CLAMP, Texture::CLAMP);
            terrain->_normalMap->setFilterMode(Texture::LINEAR_MIPMAP_LINEAR, Texture::LINEAR);
        }
    }

    // Patches row by row along z, each row along x; the terrain centred on its origin.
    const float xOffset = -static_cast<float>(columns - 1) * 0.5f;
    const float zOffset = -static_cast<float>(rows - 1) * 0.5f;
    const unsigned int maxStep = 1u << (detailLevels - 1);
    int row = 0;
    for (unsigned int z1 = 0; z1 < rows - 1; ++row) {
        const unsigned int z2 = std::min(z1 + patchSize, rows - 1);
        int column = 0;
        for (unsigned int x1 = 0; x1 < columns - 1; ++column) {
            const unsigned int x2 = std::min(x1 + patchSize, columns - 1);
            auto* patch = new TerrainPatch(
                terrain, static_cast<unsigned int>(terrain->_patches.size()), row, column,
                heightField->getArray(), columns, rows, x1, z1, x2, z2, xOffset, zOffset, maxStep,
                skirtScale);
            terrain->_patches.push_back(patch);
            terrain->_boundingBox.merge(patch->getBoundingBox(false));
            x1 = x2;
        }
        z1 = z2;
    }
    return terrain;
}

TerrainPatch* Terrain::getPatch(unsigned int index) const {
    return index < _patches.size() ? _patches[index] : nullptr;
}

void Terrain::setFlag(Flags flag, bool on) {
    const unsigned int flags = on ? (_flags | flag) : (_flags & ~flag);
    const bool changed = flags != _flags;
    _flags = flags;
    // The debug define is part of every material.
    if (changed && flag == DEBUG_PATCHES) {
        for (TerrainPatch* patch : _patches) patch->setMaterialDirty();
    }
}

bool Terrain::setLayer(int index, const char* texturePath, const Vector2& textureRepeat,
                       const char* blendPath, int blendChannel, int row, int column) {
    if (texturePath == nullptr || texturePath[0] == '\0') return false;
    bool result = true;
    for (TerrainPatch* patch : _patches) {
        if ((row == -1 || patch->_row == row) && (column == -1 || patch->_column == column)) {
            if (!patch->setLayer(index, texturePath, textureRepeat, blendPath, blendChannel)) {
                result = false;
            }
        }
    }
    return result;
}

const Matrix& Terrain::getInverseWorldMatrix() const {
    if (_inverseWorldDirty) {
        _inverseWorldDirty = false;
        _inverseWorldMatrix = _node != nullptr ? _node->getWorldMatrix() : Matrix::identity();
        _inverseWorldMatrix.scale(_localScale);
        _inverseWorldMatrix.invert();
    }
    return _inverseWorldMatrix;
}

float Terrain::getHeight(float x, float z) const {
    Vector3 local(x, 0.0f, z);
    getInverseWorldMatrix().transformVector(&local);
    const float column = local.x + static_cast<float>(_heightField->getColumnCount() - 1) * 0.5f;
    const float row = local.z + static_cast<float>(_heightField->getRowCount() - 1) * 0.5f;
    float height = _heightField->getHeight(column, row);
    if (_node != nullptr) {
        Vector3 worldScale;
        _node->getWorldMatrix().getScale(&worldScale);
        height *= worldScale.y;
    }
    return height * _localScale.y;
}

unsigned int Terrain::draw(bool wireframe) {
    unsigned int drawn = 0;
    for (TerrainPatch* patch : _patches) drawn += patch->draw(wireframe);
    return drawn;
}

Drawable* Terrain::clone(NodeCloneContext&) { return nullptr; }

void Terrain::setNode(Node* node) {
    if (_node == node) return;
    if (_node != nullptr) _node->removeListener(this);
    Drawable::setNode(node);
    if (_node != nullptr) _node->addListener(this);
    _inverseWorldDirty = true;
    for (TerrainPatch* patch : _patches) {
        patch->setWorldBoundsDirty();
        patch->bindMaterials();
    }
}

void Terrain::transformChanged(Transform*, long) { _inverseWorldDirty = true; }

}  // namespace gameplay
