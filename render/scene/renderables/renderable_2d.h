#pragma once

#include <cstdint>

#include "render/scene/renderables/matrix_products.h"
#include "render/scene/renderables/renderable.h"
#include "render/scene/resources/material.h"

namespace norvaso::sdk_render_core {

// A textured or coloured unit quad (billboards, indicators, radar points): drawn as a triangle
// strip of four vertices, scaled to width x height and placed by its model matrix.
class Renderable2d : public Renderable {
  public:
    // Anchor bits: vertical, then horizontal.
    static constexpr std::uint32_t ANCHOR_TOP = 0x01;
    static constexpr std::uint32_t ANCHOR_MIDDLE = 0x02;
    static constexpr std::uint32_t ANCHOR_BOTTOM = 0x04;
    static constexpr std::uint32_t ANCHOR_LEFT = 0x08;
    static constexpr std::uint32_t ANCHOR_CENTER = 0x10;
    static constexpr std::uint32_t ANCHOR_RIGHT = 0x20;

    explicit Renderable2d(void* owner);
    ~Renderable2d() override;

    void draw(RenderableInstance& instance, const PVRTMat4& viewProjection) override;
    void removeRenderableInstance(RenderableInstance*) override {}
    // Whether a draw of the instance gets as far as its model matrix: a disabled renderable or
    // instance, or one without material, draws nothing and leaves the instance's changes as
    // they are.
    bool drawsQuad(const RenderableInstance& instance) const {
        return enabled && material != nullptr && instance.enabled;
    }

    // The GL part of a quad's draw, once its model matrix is built: the program and its state,
    // the model-view-projection, and the strip. With `sentMatrixCurrent` the caller knows that
    // the instance's model-view-projection from its last draw is this one's too: it is sent
    // again as it is. Answers whether the quad was sent.
    bool sendQuad(RenderableInstance& instance, const PVRTMat4& viewProjection, bool sentMatrixCurrent = false) {
        Program* program = material->getProgram();
        if (program == nullptr) {
            return false;
        }
        sendQuad(*program, instance, viewProjection, sentMatrixCurrent);
        return true;
    }
    void sendQuad(Program& program, RenderableInstance& instance, const PVRTMat4& viewProjection,
                  bool sentMatrixCurrent = false) {
        sendState(program);
        if (!sentMatrixCurrent) {
            const PVRTMat4& vp = (instance.flags & RenderableInstance::WORLD_PLACED) != 0
                                     ? viewProjection
                                     : instance.viewProjectionMatrix;
            matrix_products::productInto(instance.modelViewProjectionMatrix, vp, instance.modelMatrix);
        }
        program.updateProjectionMatrix(instance.modelViewProjectionMatrix.f);
        gameplay::gl().glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    // The program made current with the quad's attributes, opacity and surface.
    void sendState(Program& program) {
        program.sendQuadState(_bb_vertices, opacity, _bb_colors, textureCoordinates);
        material->activateSurface();
    }

    // The quad centre: the translation moved by the anchor.
    void getAnchorCoords(float& x, float& y) const {
        x = translationX;
        if ((anchor & ANCHOR_LEFT) != 0) {
            x += width / 2;
        } else if ((anchor & ANCHOR_RIGHT) != 0) {
            x -= width / 2;
        }
        y = translationY;
        if ((anchor & ANCHOR_TOP) != 0) {
            y -= height / 2;
        } else if ((anchor & ANCHOR_BOTTOM) != 0) {
            y += height / 2;
        }
    }
    // The instance's model matrix, when the instance is dirty or the renderable changed:
    // P x B x location model x G x R x D x A x L x S.
    void calculateBillboardMatrix(RenderableInstance& instance);
    // A look-at rotation turning the quad's +z towards `eye` from `target`, after a translation
    // by -eye.
    static void rotateBillboard(PVRTMATRIXf& out, const PVRTVECTOR3f& eye, const PVRTVECTOR3f& target,
                                const PVRTVECTOR3f& up);
    static const float* getCenterVertices() { return _bb_vertices; }
    // The x of the size factor S: negative for a mirrored instance.
    float mirroredScaleX(const RenderableInstance& instance) const {
        const float sx = scaleX * width;
        return (instance.flags & RenderableInstance::MIRRORED) != 0 ? -sx : sx;
    }

    std::uint32_t anchor = ANCHOR_MIDDLE | ANCHOR_CENTER;
    float opacity = 1;
    float width = 1;
    float height = 1;
    IMaterial* material = nullptr;  // not owned
    float* textureCoordinates;      // 8 floats, owned

    static const float _bb_vertices[12];
    static const std::uint8_t _bb_colors[16];
};

}  // namespace norvaso::sdk_render_core
