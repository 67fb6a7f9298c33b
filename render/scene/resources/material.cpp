#include "render/scene/resources/material.h"

#include <vector>

namespace norvaso::sdk_render_core {

using gameplay::gl;

void SingleTextureMaterial::activateSurface() {
    if (texture == nullptr) {
        return;
    }
    // Every draw of a frame after the first finds all of it sent already: that answer takes a
    // few loads, without the stack frame the sending needs.
    if (Program::textureUnit0Active() && texture->isBoundWithNothingToUpload() && parameters.empty() &&
        program->samplerSent()) {
        return;
    }
    sendSurface();
}

void SingleTextureMaterial::sendSurface() {
    Program::activateTextureUnit0();
    texture->use();
    for (const auto& [name, value] : parameters) {
        program->setParameter(name.c_str(), value);
    }
    program->activateSurface();
}

void SingleTextureMaterial::setParameter(const char* name, float value) {
    if (name != nullptr) {
        parameters[name] = value;
    }
}

void CircleMaterial::activateSurface() {
    if (texture == nullptr) {
        return;
    }
    Program::activateTextureUnit0();
    texture->use();
    gl().glUniform4fv(program->getUniformLocation(2), 1, fillColor);
    gl().glUniform4fv(program->getUniformLocation(3), 1, outlineColor);
    gl().glUniform1f(program->getUniformLocation(4), outlineSize);
    program->activateSurface();
}

MaterialManager::MaterialManager() : _programManager(new ProgramManager), _circleTexture(new Texture) {}

MaterialManager::~MaterialManager() {
    delete _programManager;
    delete _circleTexture;
}

ColorMaterial* MaterialManager::createColorMaterialWithDefaultProgram(float r, float g, float b, float a) {
    return new ColorMaterial(_programManager->createDefaultColorProgram(), r, g, b, a);
}

CircleMaterial* MaterialManager::createCircleMaterialWithDefaultProgram() {
    return new CircleMaterial(_circleTexture, _programManager->createDefaultCircleProgram());
}

SingleTextureMaterial* MaterialManager::createSingleTextureMaterialWithDefaultProgram(Texture* texture) {
    return new SingleTextureMaterial(_programManager->createDefaultTextureProgram(), texture);
}

SingleTextureMaterial* MaterialManager::createVideoTextureMaterialWithDefaultProgram(Texture* texture) {
    return new SingleTextureMaterial(_programManager->createDefaultVideoTextureProgram(), texture);
}

SingleTextureMaterial* MaterialManager::createVideoWithTransparencyTextureMaterialWithDefaultProgram(
    Texture* texture) {
    return new SingleTextureMaterial(_programManager->createDefaultVideoWithTransparencyTextureProgram(), texture);
}

void MaterialManager::init() {
    constexpr int side = 256;
    std::vector<std::uint8_t> image(side * side * 4, 0);
    auto put = [&image](int x, int y, std::uint8_t v, std::uint8_t a) {
        std::uint8_t* p = &image[(static_cast<std::size_t>(y) * side + x) * 4];
        p[0] = p[1] = p[2] = v;
        p[3] = a;
    };
    for (int i = 0; i < 128; ++i) {
        for (int j = 0; j < 128; ++j) {
            const float x = i / 128.0f - 1.0f;
            const float y = j / 128.0f - 1.0f;
            const float d = x * x + y * y;
            std::uint8_t v = 0, a = 0;
            if (d <= 1.0f) {
                v = static_cast<std::uint8_t>(d * 255.0f);
                a = 255;
            }
            put(i, j, v, a);
            put(side - 1 - i, j, v, a);
            put(i, side - 1 - j, v, a);
            put(side - 1 - i, side - 1 - j, v, a);
        }
    }
    _circleTexture->importImageData(side, side, image.data(), false);
}

void MaterialManager::pause() {
    _circleTexture->deleteTexture();
    _programManager->deleteShaders();
}

}  // namespace norvaso::sdk_render_core
