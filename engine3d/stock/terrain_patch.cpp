#include "engine3d/stock/terrain_patch.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>
#include <locale>
#include <sstream>

#include "engine3d/base/rectangle.h"
#include "engine3d/base/vector3.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/stock/terrain.h"
#include "engine3d/stock/terrain_auto_binding_resolver.h"

namespace gameplay {

namespace {

// The field positions a level samples along one side: every step from first, the last one
// always, and with skirts the two ends once more (border vertices).
std::vector<unsigned int> sampledPositions(unsigned int first, unsigned int last, unsigned int step,
                                           bool skirts) {
    std::vector<unsigned int> positions;
    if (skirts) positions.push_back(first);
    for (unsigned int p = first;; p += step) {
        if (p >= last) {
            positions.push_back(last);
            break;
        }
        positions.push_back(p);
    }
    if (skirts) positions.push_back(last);
    return positions;
}

// A strip over a grid of width x height vertices, rows alternating in direction and joined by
// repeated indices.
std::vector<unsigned short> stripIndices(unsigned int width, unsigned int height) {
    std::vector<unsigned short> indices;
    indices.reserve(2 * width * (height - 1) + 2 * (height - 2));
    for (unsigned int z = 0; z + 1 < height; ++z) {
        const unsigned int i1 = z * width;
        const unsigned int i2 = (z + 1) * width;
        if (z > 0) indices.push_back(indices.back());
        if (z % 2 == 0) {
            for (unsigned int x = 0; x < width; ++x) {
                indices.push_back(static_cast<unsigned short>(i1 + x));
                indices.push_back(static_cast<unsigned short>(i2 + x));
            }
        } else {
            for (unsigned int x = width; x-- > 0;) {
                indices.push_back(static_cast<unsigned short>(i2 + x));
                indices.push_back(static_cast<unsigned short>(i1 + x));
            }
        }
        if (z + 2 < height) indices.push_back(indices.back());
    }
    return indices;
}

}  // namespace

TerrainPatch::TerrainPatch(Terrain* terrain, unsigned int index, int row, int column,
                           const float* heights, unsigned int columns, unsigned int rows,
                           unsigned int x1, unsigned int z1, unsigned int x2, unsigned int z2,
                           float xOffset, float zOffset, unsigned int maxStep, float skirtScale)
    : _terrain(terrain), _index(index), _row(row), _column(column) {
    for (unsigned int step = 1; step <= maxStep; step *= 2) {
        // A step longer than the patch along either side leaves no cell: no such level.
        if (step > x2 - x1 || step > z2 - z1) break;
        addLevel(heights, columns, rows, x1, z1, x2, z2, xOffset, zOffset, step, skirtScale);
        if (step > UINT_MAX / 2) break;
    }
}

TerrainPatch::~TerrainPatch() {
    for (Level& level : _levels) level.model->release();
    // Each layer gives back its uses of the samplers, which empties the list.
    for (Layer* layer : _layers) deleteLayer(layer);
    if (_camera != nullptr) {
        _camera->removeListener(this);
        _camera->release();
    }
}

void TerrainPatch::addLevel(const float* heights, unsigned int columns, unsigned int rows,
                            unsigned int x1, unsigned int z1, unsigned int x2, unsigned int z2,
                            float xOffset, float zOffset, unsigned int step, float skirtScale) {
    const bool skirts = skirtScale > 0.0f;
    const std::vector<unsigned int> xs = sampledPositions(x1, x2, step, skirts);
    const std::vector<unsigned int> zs = sampledPositions(z1, z2, step, skirts);
    const auto width = static_cast<unsigned int>(xs.size());
    const auto height = static_cast<unsigned int>(zs.size());

    const Vector3& scale = _terrain->_localScale;
    const bool normals = _terrain->_normalMap == nullptr;
    const unsigned int elements = normals ? 8 : 5;
    const float skirtDrop = skirtScale * scale.y;
    const auto heightAt = [&](unsigned int x, unsigned int z) {
        return heights[std::size_t{z} * columns + x] * scale.y;
    };
    const auto positionAt = [&](unsigned int x, unsigned int z) {
        return Vector3((static_cast<float>(x) + xOffset) * scale.x, heightAt(x, z),
                       (static_cast<float>(z) + zOffset) * scale.z);
    };

    std::vector<float> vertices;
    vertices.reserve(std::size_t{width} * height * elements);
    Vector3 min(FLT_MAX, FLT_MAX, FLT_MAX);
    Vector3 max(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (unsigned int j = 0; j < height; ++j) {
        const unsigned int z = zs[j];
        const bool zBorder = skirts && (j == 0 || j + 1 == height);
        for (unsigned int i = 0; i < width; ++i) {
            const unsigned int x = xs[i];
            const bool xBorder = skirts && (i == 0 || i + 1 == width);
            const Vector3 p = positionAt(x, z);
            vertices.insert(vertices.end(),
                            {p.x, (xBorder || zBorder) ? p.y - skirtDrop : p.y, p.z});
            if (normals) {
                // Edges to the neighbours one step away, clamped at the field's edge.
                const Vector3 w(positionAt(x >= step ? x - step : x, z), p);
                const Vector3 e(positionAt(x + step < columns ? x + step : x, z), p);
                const Vector3 s(positionAt(x, z >= step ? z - step : z), p);
                const Vector3 n(positionAt(x, z + step < rows ? z + step : z), p);
                Vector3 crosses[4];
                Vector3::cross(n, w, &crosses[0]);
                Vector3::cross(w, s, &crosses[1]);
                Vector3::cross(e, n, &crosses[2]);
                Vector3::cross(s, e, &crosses[3]);
                Vector3 normal(0.0f, 0.0f, 0.0f);
                for (const Vector3& c : crosses) normal.set(normal.x - c.x, normal.y - c.y, normal.z - c.z);
                normal.normalize();
                vertices.insert(vertices.end(), {normal.x, normal.y, normal.z});
            }
            float u = static_cast<float>(x) / static_cast<float>(columns);
            float v = 1.0f - static_cast<float>(z) / static_cast<float>(rows);
            // Border vertices reach a little past the patch's texture edge.
            if (xBorder) {
                const float offset = skirtScale / static_cast<float>(columns);
                u += i == 0 ? -offset : offset;
            } else if (zBorder) {
                const float offset = skirtScale / static_cast<float>(rows);
                v += j == 0 ? offset : -offset;
            }
            vertices.insert(vertices.end(), {u, v});
            if (!xBorder && !zBorder) {
                min.set(std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z));
                max.set(std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z));
            }
        }
    }

    VertexFormat::Element layout[3] = {{VertexFormat::POSITION, 3},
                                       {VertexFormat::NORMAL, 3},
                                       {VertexFormat::TEXCOORD0, 2}};
    if (!normals) layout[1] = layout[2];
    Mesh* mesh = Mesh::createMesh(VertexFormat(layout, normals ? 3 : 2), width * height);
    mesh->setVertexData(vertices.data());
    mesh->setPrimitiveType(Mesh::TRIANGLE_STRIP);
    const std::vector<unsigned short> indices = stripIndices(width, height);
    MeshPart* part = mesh->addPart(Mesh::TRIANGLE_STRIP, Mesh::INDEX16,
                                   static_cast<unsigned int>(indices.size()));
    part->setIndexData(indices.data(), 0, 0);

    const BoundingBox box(min, max);
    mesh->setBoundingBox(box);
    const Vector3 center = box.getCenter();
    mesh->setBoundingSphere(BoundingSphere(center, center.distance(max)));
    if (_levels.empty()) _boundingBox = box;

    Level level;
    level.model = Model::create(mesh);
    level.step = step;
    mesh->release();
    _levels.push_back(level);
}

std::vector<unsigned int> TerrainPatch::getLevelSteps() const {
    std::vector<unsigned int> steps;
    for (const Level& level : _levels) steps.push_back(level.step);
    return steps;
}

Model* TerrainPatch::getLevelModel(unsigned int level) const {
    return level < _levels.size() ? _levels[level].model : nullptr;
}

Material* TerrainPatch::getMaterial(int level) const {
    if (level == -1) {
        Node* node = _terrain->getNode();
        Scene* scene = node != nullptr ? node->getScene() : nullptr;
        Camera* camera = scene != nullptr ? scene->getActiveCamera() : nullptr;
        level = camera != nullptr && camera == _camera ? static_cast<int>(_level) : 0;
    }
    Model* model = level >= 0 ? getLevelModel(static_cast<unsigned int>(level)) : nullptr;
    return model != nullptr ? model->getMaterial() : nullptr;
}

// --- Layers and samplers ---------------------------------------------------------------------

int TerrainPatch::addSampler(const char* path) {
    // Textures are shared by path: one already in the list gets a reference more for this use.
    Texture* texture = Texture::create(path, true);
    if (texture == nullptr) return -1;
    if (texture->getType() != Texture::TEXTURE_2D) {
        texture->release();
        return -1;
    }
    int freeSlot = -1;
    for (std::size_t i = 0; i < _samplers.size(); ++i) {
        Texture::Sampler* sampler = _samplers[i];
        if (sampler == nullptr) {
            if (freeSlot < 0) freeSlot = static_cast<int>(i);
        } else if (sampler->getTexture() == texture) {
            texture->release();
            sampler->addRef();
            return static_cast<int>(i);
        }
    }
    Texture::Sampler* sampler = Texture::Sampler::create(texture);
    texture->release();
    sampler->setWrapMode(Texture::REPEAT, Texture::REPEAT, Texture::CLAMP);
    sampler->setFilterMode(Texture::LINEAR_MIPMAP_LINEAR, Texture::LINEAR);
    if (freeSlot >= 0) {
        _samplers[static_cast<std::size_t>(freeSlot)] = sampler;
        return freeSlot;
    }
    _samplers.push_back(sampler);
    return static_cast<int>(_samplers.size()) - 1;
}

void TerrainPatch::releaseSampler(int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= _samplers.size()) return;
    Texture::Sampler*& sampler = _samplers[static_cast<std::size_t>(slot)];
    if (sampler == nullptr) return;
    // The last use empties the slot for the next texture.
    const bool last = sampler->getRefCount() == 1;
    sampler->release();
    if (last) sampler = nullptr;
}

void TerrainPatch::deleteLayer(Layer* layer) {
    releaseSampler(layer->textureIndex);
    releaseSampler(layer->blendIndex);
    delete layer;
}

bool TerrainPatch::setLayer(int index, const char* texturePath, const Vector2& textureRepeat,
                            const char* blendPath, int blendChannel) {
    // A layer of the same index goes first, and with it its uses of samplers.
    for (auto it = _layers.begin(); it != _layers.end(); ++it) {
        if ((*it)->index == index) {
            Layer* old = *it;
            _layers.erase(it);
            deleteLayer(old);
            break;
        }
    }

    const int textureIndex = addSampler(texturePath);
    if (textureIndex < 0) return false;
    int blendIndex = -1;
    if (blendPath != nullptr && blendPath[0] != '\0') {
        blendIndex = addSampler(blendPath);
        if (blendIndex < 0) {
            releaseSampler(textureIndex);
            return false;
        }
    }

    auto* layer = new Layer();
    layer->index = index;
    layer->textureIndex = textureIndex;
    layer->textureRepeat = textureRepeat;
    layer->blendIndex = blendIndex;
    layer->blendChannel = blendChannel;
    _layers.insert(layer);
    setMaterialDirty();
    return true;
}

// --- Materials -------------------------------------------------------------------------------

std::string TerrainPatch::getMaterialDefines() const {
    std::ostringstream defines;
    // GLSL reads "2.5", whatever the process's locale writes.
    defines.imbue(std::locale::classic());
    defines << "LAYER_COUNT " << _layers.size();
    defines << ";SAMPLER_COUNT " << _samplers.size();
    if (_terrain->isFlagSet(Terrain::DEBUG_PATCHES)) defines << ";DEBUG_PATCHES";
    if (_terrain->_normalMap != nullptr) defines << ";NORMAL_MAP";
    unsigned int i = 0;
    for (const Layer* layer : _layers) {
        defines << ";TEXTURE_INDEX_" << i << " " << layer->textureIndex;
        defines << ";TEXTURE_REPEAT_" << i << " vec2(" << layer->textureRepeat.x << ","
                << layer->textureRepeat.y << ")";
        if (i > 0) {
            defines << ";BLEND_INDEX_" << i << " " << layer->blendIndex;
            defines << ";BLEND_CHANNEL_" << i << " " << layer->blendChannel;
        }
        ++i;
    }
    return defines.str();
}

std::string TerrainPatch::passDefines(Pass* pass, void* cookie) {
    auto* patch = static_cast<TerrainPatch*>(cookie);
    if (patch->_terrain->isFlagSet(Terrain::DEBUG_PATCHES)) {
        pass->getParameter("u_row")->setValue(static_cast<float>(patch->_row));
        pass->getParameter("u_column")->setValue(static_cast<float>(patch->_column));
    }
    return patch->getMaterialDefines();
}

bool TerrainPatch::updateMaterial() {
    if ((_bits & DIRTY_MATERIAL) == 0) return true;
    const TerrainAutoBindingResolver::CurrentPatch current(_index);
    for (Level& level : _levels) {
        Material* material =
            Material::create(_terrain->_materialPath.c_str(), &TerrainPatch::passDefines, this);
        // Still dirty: the patch is not drawn, rather than drawn with some levels' old material.
        if (material == nullptr) return false;
        material->setNodeBinding(_terrain->getNode());
        level.model->setMaterial(material);
        material->release();
    }
    _bits &= ~DIRTY_MATERIAL;
    return true;
}

void TerrainPatch::bindMaterials() {
    const TerrainAutoBindingResolver::CurrentPatch current(_index);
    for (Level& level : _levels) {
        if (Material* material = level.model->getMaterial()) {
            material->setNodeBinding(_terrain->getNode());
        }
    }
}

// --- Drawing ---------------------------------------------------------------------------------

const BoundingBox& TerrainPatch::getBoundingBox(bool worldSpace) const {
    if (!worldSpace) return _boundingBox;
    if ((_bits & DIRTY_WORLD_BOUNDS) != 0) {
        _bits &= ~DIRTY_WORLD_BOUNDS;
        _boundingBoxWorld = _boundingBox;
        if (Node* node = _terrain->getNode()) _boundingBoxWorld.transform(node->getWorldMatrix());
    }
    return _boundingBoxWorld;
}

void TerrainPatch::cameraChanged(Camera* camera) {
    if (camera == _camera) _bits |= DIRTY_LEVEL;
}

unsigned int TerrainPatch::computeLevel(Camera* camera, const BoundingBox& worldBounds) {
    if (camera != _camera) {
        if (_camera != nullptr) {
            _camera->removeListener(this);
            _camera->release();
        }
        _camera = camera;
        _camera->addRef();
        _camera->addListener(this);
        _bits |= DIRTY_LEVEL;
    }
    if (!_terrain->isFlagSet(Terrain::LEVEL_OF_DETAIL) || _levels.empty()) return 0;
    if ((_bits & DIRTY_LEVEL) == 0) return _level;
    _bits &= ~DIRTY_LEVEL;

    // The finer levels for a patch that covers more of the screen.
    Game* game = Game::getInstance();
    const float width = game != nullptr ? static_cast<float>(game->getWidth()) : 0.0f;
    const float height = game != nullptr ? static_cast<float>(game->getHeight()) : 0.0f;
    const Rectangle viewport(0.0f, 0.0f, width, height);
    Vector3 corners[8];
    worldBounds.getCorners(corners);
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (const Vector3& corner : corners) {
        float x = 0.0f, y = 0.0f;
        camera->project(viewport, corner, &x, &y);
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    const float area = (maxX - minX) * (maxY - minY);
    const float ratio = (width * height / 10.0f) / area;
    const auto coarsest = static_cast<unsigned int>(_levels.size() - 1);
    // A patch of no area on screen (or an empty viewport) takes the coarsest level.
    _level = ratio >= 0.0f && ratio < static_cast<float>(coarsest)
                 ? static_cast<unsigned int>(ratio)
                 : coarsest;
    return _level;
}

unsigned int TerrainPatch::draw(bool wireframe) {
    Node* node = _terrain->getNode();
    Scene* scene = node != nullptr ? node->getScene() : nullptr;
    Camera* camera = scene != nullptr ? scene->getActiveCamera() : nullptr;
    if (camera == nullptr) return 0;
    const BoundingBox& bounds = getBoundingBox(true);
    if (_terrain->isFlagSet(Terrain::FRUSTUM_CULLING) && !camera->getFrustum().intersects(bounds)) {
        return 0;
    }
    if (!updateMaterial()) return 0;
    const unsigned int level = computeLevel(camera, bounds);
    return _levels[level].model->draw(wireframe);
}

}  // namespace gameplay
