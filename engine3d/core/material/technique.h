#pragma once

#include <string>
#include <vector>

#include "engine3d/core/material/render_state.h"

namespace gameplay {

class Material;
class NodeCloneContext;
class Pass;

// One way to draw a material: its passes, drawn in order, under the technique's render state.
//
// Threads: the render thread only.
class Technique : public RenderState {
    friend class Material;
    friend struct MaterialBuilder;

  public:
    const char* getId() const { return _id.c_str(); }
    unsigned int getPassCount() const { return static_cast<unsigned int>(_passes.size()); }
    // Null past the end.
    Pass* getPassByIndex(unsigned int index) const;
    // The first pass with that id, or null.
    Pass* getPass(const char* id) const;
    Material* getMaterial() const { return _material; }

    // This level, then every pass.
    void setNodeBinding(Node* node) override;

  private:
    Technique(const char* id, Material* material);
    ~Technique() override;

    Technique* clone(Material* material, NodeCloneContext& context) const;
    void releasePasses();

    std::string _id;
    Material* _material;
    std::vector<Pass*> _passes;
};

}  // namespace gameplay
