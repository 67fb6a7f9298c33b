#pragma once

#include <string>

#include "engine3d/core/material/render_state.h"

namespace gameplay {

class Effect;
class NodeCloneContext;
class Technique;
class VertexAttributeBinding;

// One draw of a technique: an effect (shader program) and the vertex attribute binding that a
// model attaches for its mesh, under the render state of the pass, its technique and material.
//
// Threads: the render thread only, with the GL context current.
class Pass : public RenderState {
    friend class Material;
    friend struct MaterialBuilder;
    friend class Technique;

  public:
    const char* getId() const { return _id.c_str(); }
    Technique* getTechnique() const { return _technique; }
    Effect* getEffect() const { return _effect; }

    // Releases any effect and binding, then takes the shared effect of the shader files (see
    // Effect::createFromFile); false when none could be made.
    bool initialize(const char* vshPath, const char* fshPath, const char* defines,
                    const char* fragmentSource = nullptr, const char* fragmentKey = nullptr);

    VertexAttributeBinding* getVertexAttributeBinding() const { return _vaBinding; }
    // Holds binding (null: none) and releases the old one.
    void setVertexAttributeBinding(VertexAttributeBinding* binding);

    // Binds the effect, applies the render state of every level, binds the vertex layout.
    void bind();
    // Binds the vertex layout alone: for drawing again right after this pass was bound and
    // drawn, when its program, uniforms, textures and states are still what bind set.
    void rebindVertexLayout();
    void unbind();

  private:
    Pass(const char* id, Technique* technique);
    ~Pass() override;

    Pass* clone(Technique* technique, NodeCloneContext& context) const;

    std::string _id;
    Technique* _technique;
    Effect* _effect = nullptr;
    VertexAttributeBinding* _vaBinding = nullptr;
};

}  // namespace gameplay
