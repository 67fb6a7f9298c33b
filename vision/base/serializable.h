#pragma once

#include <map>
#include <string>

#include "vision/base/deserializer_channel.h"
#include "vision/base/variant.h"

namespace ostrel {

class SerializerCache;

// Base of every vision record that is stored or loaded. A record describes itself as one
// Variant per stored member (toCompositeData), takes its values back from such a map
// (fromCompositeData; a member whose key is absent keeps its value) and, for streamed reading,
// names the adapter of each member (wrapMember, from EventHandler).
class Serializable : public DeserializerChannel::EventHandler {
public:
    ~Serializable() override;

    // The shape of the record for template reading. Both default to toCompositeData with a
    // transient cache: current values of primitives, strings, maps, pairs and fixed arrays; empty
    // vectors, blobs and shared-object references.
    virtual void toEmptyTemplate(std::map<std::string, Variant>& members) const;
    virtual void toPreloadTemplate(std::map<std::string, Variant>& members) const;
    virtual void toCompositeData(std::map<std::string, Variant>& members,
                                 SerializerCache& cache) const = 0;
    virtual void fromCompositeData(std::map<std::string, Variant>& members,
                                   SerializerCache& cache) = 0;
};

}  // namespace ostrel
