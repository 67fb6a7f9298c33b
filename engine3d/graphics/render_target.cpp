#include "engine3d/graphics/render_target.h"

#include <vector>

#include "engine3d/graphics/live_list.h"
#include "engine3d/graphics/texture.h"

namespace gameplay {

namespace {
// Live targets for lookup by id; each leaves the list when destroyed.
std::vector<RenderTarget*> renderTargets;
}  // namespace

RenderTarget::RenderTarget(const char* id, Texture* texture)
    : _id(id ? id : ""), _texture(texture) {
    renderTargets.push_back(this);
}

RenderTarget::~RenderTarget() {
    _texture->release();
    removeFromList(renderTargets, this);
}

void RenderTarget::reset() {
    renderTargets.clear();
}

RenderTarget* RenderTarget::create(const char* id, unsigned int width, unsigned int height) {
    Texture* texture = Texture::create(Texture::RGBA, width, height, nullptr, false);
    return texture != nullptr ? new RenderTarget(id, texture) : nullptr;
}

RenderTarget* RenderTarget::create(const char* id, Texture* texture) {
    if (texture == nullptr) {
        return nullptr;
    }
    texture->addRef();
    return new RenderTarget(id, texture);
}

RenderTarget* RenderTarget::getRenderTarget(const char* id) {
    return findById(renderTargets, id);
}

unsigned int RenderTarget::getWidth() const {
    return _texture->getWidth();
}
unsigned int RenderTarget::getHeight() const {
    return _texture->getHeight();
}

}  // namespace gameplay
