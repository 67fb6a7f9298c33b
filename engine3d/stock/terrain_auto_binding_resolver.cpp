#include "engine3d/stock/terrain_auto_binding_resolver.h"

#include <cstring>

#include "engine3d/core/material/material_parameter.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/stock/terrain.h"
#include "engine3d/stock/terrain_patch.h"

namespace gameplay {

namespace {

int currentPatch = -1;

// The process's one instance (see the header).
TerrainAutoBindingResolver resolver;

}  // namespace

int TerrainAutoBindingResolver::currentPatchIndex() { return currentPatch; }

TerrainAutoBindingResolver::CurrentPatch::CurrentPatch(unsigned int index) {
    currentPatch = static_cast<int>(index);
}

TerrainAutoBindingResolver::CurrentPatch::~CurrentPatch() { currentPatch = -1; }

bool TerrainAutoBindingResolver::resolveAutoBinding(const char* autoBinding, Node* node,
                                                    MaterialParameter* parameter) {
    enum Name { LAYER_MAPS, NORMAL_MAP, ROW, COLUMN, OTHER };
    Name name = OTHER;
    if (std::strcmp(autoBinding, "TERRAIN_LAYER_MAPS") == 0) {
        name = LAYER_MAPS;
    } else if (std::strcmp(autoBinding, "TERRAIN_NORMAL_MAP") == 0) {
        name = NORMAL_MAP;
    } else if (std::strcmp(autoBinding, "TERRAIN_ROW") == 0) {
        name = ROW;
    } else if (std::strcmp(autoBinding, "TERRAIN_COLUMN") == 0) {
        name = COLUMN;
    }
    if (name == OTHER) return false;

    auto* terrain = node != nullptr ? dynamic_cast<Terrain*>(node->getDrawable()) : nullptr;
    if (terrain == nullptr) return true;
    if (name == NORMAL_MAP) {
        if (terrain->_normalMap != nullptr) parameter->setValue(terrain->_normalMap);
        return true;
    }
    TerrainPatch* patch =
        currentPatch >= 0 ? terrain->getPatch(static_cast<unsigned int>(currentPatch)) : nullptr;
    if (patch == nullptr) return true;
    switch (name) {
        case LAYER_MAPS:
            // A copy: the patch's list grows and empties slots while the material lives.
            if (!patch->_layers.empty()) {
                parameter->setSamplerArray(patch->_samplers.data(),
                                           static_cast<unsigned int>(patch->_samplers.size()),
                                           true);
            }
            break;
        case ROW: parameter->setValue(static_cast<float>(patch->_row)); break;
        case COLUMN: parameter->setValue(static_cast<float>(patch->_column)); break;
        default: break;
    }
    return true;
}

}  // namespace gameplay
