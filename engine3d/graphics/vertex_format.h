#pragma once

#include <string>
#include <vector>

namespace gameplay {

// The layout of one interleaved vertex: an ordered list of elements, each a usage and a number
// of 32-bit float components. A plain value.
class VertexFormat {
  public:
    // Fixed to int: a value read from a file may lie outside the named ones (toString says
    // "UNKNOWN"), and for an enumeration without a fixed type that value would not exist.
    enum Usage : int {
        POSITION = 1,
        NORMAL = 2,
        COLOR = 3,
        TANGENT = 4,
        BINORMAL = 5,
        BLENDWEIGHTS = 6,
        BLENDINDICES = 7,
        TEXCOORD0 = 8,
        TEXCOORD1 = 9,
        TEXCOORD2 = 10,
        TEXCOORD3 = 11,
        TEXCOORD4 = 12,
        TEXCOORD5 = 13,
        TEXCOORD6 = 14,
        TEXCOORD7 = 15
    };

    class Element {
      public:
        Usage usage = POSITION;
        unsigned int size = 0;

        constexpr Element() = default;
        constexpr Element(Usage usage, unsigned int size) : usage(usage), size(size) {}
        bool operator==(const Element& e) const { return usage == e.usage && size == e.size; }
        bool operator!=(const Element& e) const { return !(*this == e); }
    };

    // Copies `elementCount` elements from `elements` (null with a count of 0: no elements).
    VertexFormat(const Element* elements, unsigned int elementCount);

    // The element at `index`, which must be below getElementCount().
    const Element& getElement(unsigned int index) const { return _elements[index]; }
    unsigned int getElementCount() const { return static_cast<unsigned int>(_elements.size()); }
    // The stride in bytes: 4 times the sum of the element sizes.
    unsigned int getVertexSize() const { return _vertexSize; }

    // Equal when the elements are equal pairwise, in order.
    bool operator==(const VertexFormat& f) const { return _elements == f._elements; }
    bool operator!=(const VertexFormat& f) const { return !(*this == f); }

    // "POSITION" ... "TEXCOORD7"; "UNKNOWN" for any other value.
    static const char* toString(Usage usage);

  private:
    std::vector<Element> _elements;
    unsigned int _vertexSize = 0;
};

}  // namespace gameplay
