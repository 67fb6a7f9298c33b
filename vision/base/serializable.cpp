#include "vision/base/serializable.h"

#include "vision/base/serializer_cache.h"

namespace ostrel {

Serializable::~Serializable() = default;

void Serializable::toEmptyTemplate(std::map<std::string, Variant>& members) const {
    SerializerCache local;
    local.disable();
    toCompositeData(members, local);
}

void Serializable::toPreloadTemplate(std::map<std::string, Variant>& members) const {
    SerializerCache local;
    local.disable();
    toCompositeData(members, local);
}

}  // namespace ostrel
