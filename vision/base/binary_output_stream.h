#pragma once

#include <ostream>
#include <string>

#include "vision/base/binary_dict.h"
#include "vision/base/serializer_stream.h"
#include "vision/base/variant.h"

namespace ostrel {

// Writes one Variant tree per writeObject as a binary stream: a dictionary of the (name, type)
// pairs of its composite members, then the tree's values depth first, little-endian. Arrays and
// composites carry their byte size and a skip flag, so a reader can pass over one whole when it
// holds no shared-object definition.
class BinaryOutputStream : public SerializerStream {
public:
    // The format version written into every dictionary entry.
    static const unsigned char _version;

    explicit BinaryOutputStream(std::ostream& out);
    ~BinaryOutputStream() override;

    // A member name must have 1 to 255 bytes. A tree with any other name cannot be represented:
    // nothing is written and the output stream's fail state is set.
    void writeObject(Variant& tree) override;

    // The dictionary of a tree, in depth-first pre-order of first occurrence.
    static void parseStructure(const Variant& tree, BinaryDict& dict);
    void writeDict(const BinaryDict& dict);
    // The value of v without a tag; flag is the skip flag of the enclosing container, cleared
    // when v is or holds a handle payload with members.
    static void writeData(Variant& v, std::ostream& out, const BinaryDict& dict, bool& flag);

private:
    std::ostream& out_;
};

}  // namespace ostrel
