#pragma once

#include "engine3d/core/material/render_state.h"

namespace gameplay {

class MaterialParameter;
class Node;

// Binds the terrain names of material files: "TERRAIN_LAYER_MAPS" (the patch's sampler list,
// when it has layers), "TERRAIN_NORMAL_MAP" (the terrain's normal map, when it has one),
// "TERRAIN_ROW" and "TERRAIN_COLUMN" (the patch's place in the patch grid, as floats). The patch
// is the one whose materials are being built or bound at that moment, on the terrain that is the
// node's drawable. The four names are answered as handled even when there is nothing to bind;
// every other name is left to the resolvers after it and the built-in names.
//
// One instance lives for the whole process: made while the library loads (so the engine has it
// wherever it is linked) and removed from the resolver list at exit.
//
// Threads: the render thread only (the current patch is unguarded process-wide state).
class TerrainAutoBindingResolver : public RenderState::AutoBindingResolver {
  public:
    TerrainAutoBindingResolver() = default;
    ~TerrainAutoBindingResolver() override = default;

    bool resolveAutoBinding(const char* autoBinding, Node* node,
                            MaterialParameter* parameter) override;

    // The index of the patch whose materials are being built or bound; -1 otherwise.
    static int currentPatchIndex();

    // Makes a patch current for its lifetime, -1 again at the end.
    class CurrentPatch {
      public:
        explicit CurrentPatch(unsigned int index);
        ~CurrentPatch();
        CurrentPatch(const CurrentPatch&) = delete;
        CurrentPatch& operator=(const CurrentPatch&) = delete;
    };
};

}  // namespace gameplay
