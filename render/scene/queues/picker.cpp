#include "render/scene/queues/picker.h"

#include <algorithm>
#include <cstring>

#include "engine3d/base/matrix.h"
#include "engine3d/base/vector4.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/graphics/vertex_format.h"
#include "render/scene/queues/owner.h"

namespace norvaso::sdk_render_core {

namespace {

constexpr const char* kPickingTechnique = "color_picking";

void setDiffuseColor(gameplay::Material* material, const gameplay::Vector4& color) {
    gameplay::Technique* technique = material->getTechnique();
    gameplay::Pass* pass = technique != nullptr ? technique->getPassByIndex(0) : nullptr;
    if (pass != nullptr) pass->getParameter("u_diffuseColor")->setValue(color);
}

}  // namespace

Picker::Picker(gameplay::Scene& scene, gameplay::Material* pickingMaterial)
    : _scene(scene), _pickingMaterial(pickingMaterial) {
    initNextColor();
}

Picker::~Picker() = default;

void Picker::initNextColor() {
    for (int i = 0; i < 3; ++i) _divisors[i] = 1;
    _counters[0] = 0;
    _counters[1] = 0;
    _counters[2] = 1;
    _channelIndex = 2;
}

gameplay::Vector3 Picker::getNextColor() {
    const gameplay::Vector3 color(static_cast<float>(_counters[0]) / static_cast<float>(_divisors[0]),
                                  static_cast<float>(_counters[1]) / static_cast<float>(_divisors[1]),
                                  static_cast<float>(_counters[2]) / static_cast<float>(_divisors[2]));
    // Counters stay odd, so a fraction never reduces to one handed out at a coarser divisor.
    std::int32_t& counter = _counters[_channelIndex];
    ++counter;
    if (counter % 2 == 0) ++counter;
    if (counter >= _divisors[_channelIndex]) {
        for (int i = 0; i < 3; ++i) {
            _divisors[i] *= 2;
            _counters[i] = 1;
        }
    }
    _channelIndex = _channelIndex == 0 ? 2 : _channelIndex - 1;
    return color;
}

const char* Picker::colorMaterial(gameplay::Material* material, RenderableInstance* owner, std::string name) {
    gameplay::Technique* current = material->getTechnique();
    const char* previous = current != nullptr ? current->getId() : nullptr;
    material->setTechnique(kPickingTechnique);
    const gameplay::Vector3 color = getNextColor();
    setDiffuseColor(material, gameplay::Vector4(color.x, color.y, color.z, 1.0f));
    material->getStateBlock()->setDepthTest(true);
    // A colour already in the map keeps its first part.
    _colorMap.emplace(color, ColorInfo{owner, std::move(name)});
    return previous;
}

bool Picker::drawForColorPicking(gameplay::Node* node) {
    if (!isShown(node)) return false;
    RenderableInstance* owner = nullptr;
    for (const gameplay::Node* n = node; n != nullptr && owner == nullptr; n = n->getParent()) owner = instanceOf(n);

    auto* model = dynamic_cast<gameplay::Model*>(node->getDrawable());
    if (model == nullptr) return true;

    const unsigned int partCount = model->getMeshPartCount();
    if (partCount > 0) {
        const std::string nodeName = node->getName();
        _previousTechniques.assign(partCount, nullptr);
        for (unsigned int i = 0; i < partCount; ++i) {
            gameplay::Material* material = model->getMaterial(static_cast<int>(i));
            if (material == nullptr) continue;
            _previousTechniques[i] = colorMaterial(
                material, owner, partCount == 1 ? nodeName : nodeName + "[" + std::to_string(i) + "]");
        }
        model->draw(false);
        for (unsigned int i = 0; i < partCount; ++i) {
            const char* previous = _previousTechniques[i];
            if (previous != nullptr && std::strcmp(previous, kPickingTechnique) != 0) {
                model->getMaterial(static_cast<int>(i))->setTechnique(previous);
            }
        }
        return true;
    }

    gameplay::Material* material = model->getMaterial(-1);
    if (material == nullptr) return true;
    const char* previous = colorMaterial(material, owner, node->getName());
    model->draw(false);
    if (previous != nullptr && std::strcmp(previous, kPickingTechnique) != 0) material->setTechnique(previous);
    return true;
}

RenderableInstance* Picker::pick(float x, float y, const gameplay::Ray&, float, std::vector<std::string>* names) {
    for (gameplay::Node* node = _scene.getFirstNode(); node != nullptr; node = node->getNextSibling()) {
        _scene.visitNode(node, this, &Picker::drawForColorPicking);
    }

    gameplay::Game* game = gameplay::Game::getInstance();
    if (game == nullptr) return nullptr;
    const gameplay::Rectangle& viewport = game->getViewport();
    // Outside the viewport GL leaves the pixel read undefined: nothing is under such a point.
    if (!(x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f)) return nullptr;
    if (!(viewport.width >= 1.0f && viewport.height >= 1.0f)) return nullptr;
    const auto width = static_cast<GLint>(viewport.width);
    const auto height = static_cast<GLint>(viewport.height);
    // A touch on the right or top edge (exactly 1) would fall one past the last column or row.
    const GLint column = std::min(static_cast<GLint>((x + 1.0f) * 0.5f * viewport.width), width - 1);
    const GLint row = std::min(static_cast<GLint>((y + 1.0f) * 0.5f * viewport.height), height - 1);

    std::uint8_t pixel[4] = {0, 0, 0, 0};
    gameplay::gl().glReadPixels(column, row, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    const gameplay::Vector3 color(pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f);
    if (color.x == 0.0f && color.y == 0.0f && color.z == 0.0f) return nullptr;

    float best = 0.5f;
    const ColorInfo* chosen = nullptr;
    for (const auto& [entryColor, info] : _colorMap) {
        const float distance = color.distanceSquared(entryColor);
        if (distance < best) {
            best = distance;
            chosen = &info;
        }
    }
    if (chosen == nullptr) return nullptr;
    if (names != nullptr && !chosen->name.empty()) names->push_back(chosen->name);
    return chosen->owner;
}

void Picker::drawDebuggingViewport(float x, float y) {
    if (_pickingMaterial == nullptr) return;
    gameplay::Technique* technique = _pickingMaterial->getTechniqueByIndex(0);
    gameplay::Pass* pass = technique != nullptr ? technique->getPassByIndex(0) : nullptr;
    if (pass == nullptr || pass->getEffect() == nullptr) return;

    // Two separate segments crossing at (x, -y).
    const float points[12] = {x - 5, -(y - 5), 0, x + 5, -(y + 5), 0, x + 5, -(y - 5), 0, x - 5, -(y + 5), 0};
    static const gameplay::VertexFormat::Element kPosition[] = {{gameplay::VertexFormat::POSITION, 3}};
    gameplay::Mesh* mesh = gameplay::Mesh::createMesh(gameplay::VertexFormat(kPosition, 1), 4);
    mesh->setPrimitiveType(gameplay::Mesh::LINES);
    mesh->setVertexData(points);
    gameplay::Material* material = gameplay::Material::create(pass->getEffect());
    material->getStateBlock()->setDepthTest(false);
    material->getParameter("u_diffuseColor")->setValue(gameplay::Vector4(1.0f, 0.0f, 0.0f, 1.0f));
    gameplay::Matrix flip;
    gameplay::Matrix::createScale(1.0f, -1.0f, 1.0f, &flip);
    gameplay::Matrix transform = gameplay::Matrix::identity();
    transform.multiply(flip);
    material->getParameter("u_worldViewProjectionMatrix")->setValue(transform);
    gameplay::Model* model = gameplay::Model::create(mesh);
    model->setMaterial(material);
    model->draw(false);
    model->release();
    material->release();
    mesh->release();
}

}  // namespace norvaso::sdk_render_core
