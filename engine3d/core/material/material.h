#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine3d/core/material/render_state.h"

namespace gameplay {

class Effect;
class NodeCloneContext;
class Pass;
class Properties;
class PropertiesCache;
class Technique;

// How a mesh part is drawn: techniques of passes, each pass an effect under the render state
// of the pass, its technique and the material. Every technique read from a material file is
// followed by a "color_picking" technique that draws the same geometry, transformed and skinned
// alike, in the flat colour "u_diffuseColor". The material keeps every define its file's passes
// name ("OCCLUDER" marks occluders).
//
// Material files are outside input: shader and texture paths resolve through FileSystem.
//
// Threads: the render thread only, with the GL context current.
class Material : public RenderState {
    friend class Technique;

  public:
    // Appends text to a pass's defines (after ";" when it has some); called for every pass
    // read from a file.
    using PassCallback = std::string (*)(Pass* pass, void* cookie);

    // From a material file (an optional "#namespace" suffix selects one); null when it cannot
    // be read, its top namespace is not "material" or a pass has no effect.
    static Material* create(const char* url, PropertiesCache* cache = nullptr);
    static Material* create(const char* url, PassCallback callback, void* cookie,
                            PropertiesCache* cache = nullptr);
    // From a parsed "material" namespace.
    static Material* create(Properties* materialProperties);
    static Material* create(Properties* materialProperties, PassCallback callback, void* cookie);
    // One technique and one pass (empty ids) over effect, which gets a reference.
    static Material* create(Effect* effect);
    // The same from shader files; null when the effect cannot be made.
    static Material* create(const char* vshPath, const char* fshPath, const char* defines);

    unsigned int getTechniqueCount() const { return static_cast<unsigned int>(_techniques.size()); }
    // Null past the end.
    Technique* getTechniqueByIndex(unsigned int index) const;
    // The first technique with that id, or null.
    Technique* getTechnique(const char* id) const;
    // The current technique.
    Technique* getTechnique() const { return _currentTechnique; }
    // Makes the first technique of that id current; otherwise the current one stays.
    void setTechnique(const char* id);
    // Whether a pass of the file named the define.
    bool isDefined(const char* name) const;

    // Shares the effects; parameters (but automatic bindings) and state copied; no vertex
    // attribute bindings until a model binds the clone.
    Material* clone(NodeCloneContext& context) const;

    // This level, then every technique.
    void setNodeBinding(Node* node) override;

  private:
    Material() = default;
    ~Material() override;

    bool loadTechnique(Properties* techniqueProperties, PassCallback callback, void* cookie);

    Technique* _currentTechnique = nullptr;
    std::vector<Technique*> _techniques;
    std::set<std::string> _defines;
};

}  // namespace gameplay
