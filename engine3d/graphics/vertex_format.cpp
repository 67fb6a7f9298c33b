#include "engine3d/graphics/vertex_format.h"

namespace gameplay {

VertexFormat::VertexFormat(const Element* elements, unsigned int elementCount) {
    if (elements == nullptr) elementCount = 0;
    _elements.assign(elements, elements + elementCount);
    for (const Element& element : _elements) _vertexSize += element.size * 4u;
}

const char* VertexFormat::toString(Usage usage) {
    static const char* const kNames[] = {"POSITION",     "NORMAL",    "COLOR",     "TANGENT",
                                         "BINORMAL",     "BLENDWEIGHTS", "BLENDINDICES",
                                         "TEXCOORD0",    "TEXCOORD1", "TEXCOORD2", "TEXCOORD3",
                                         "TEXCOORD4",    "TEXCOORD5", "TEXCOORD6", "TEXCOORD7"};
    const int value = static_cast<int>(usage);
    if (value < POSITION || value > TEXCOORD7) return "UNKNOWN";
    return kNames[value - POSITION];
}

}  // namespace gameplay
