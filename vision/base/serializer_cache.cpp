#include "vision/base/serializer_cache.h"

#include "vision/base/serializable.h"

namespace ostrel {

SerializerCache::SerializerCache() { indices_.emplace(0, 0); }

unsigned int SerializerCache::requestCacheIndex(std::uint64_t address) {
    const auto found = indices_.find(address);
    if (found != indices_.end()) return found->second;
    const auto index = static_cast<unsigned int>(indices_.size());
    indices_.emplace(address, index);
    return index;
}

bool SerializerCache::contains(unsigned int index) const {
    if (transient_) return false;
    return index == 0 || variants_.find(index) != nullptr;
}

bool SerializerCache::containsObject(unsigned int index) const {
    if (transient_) return false;
    return index == 0 || objects_.find(index) != nullptr;
}

void SerializerCache::insert(unsigned int index, const Variant& payload) {
    if (transient_) return;
    if (variants_.find(index) == nullptr) variants_.slot(index) = payload;
}

void SerializerCache::insertObject(unsigned int index, const std::shared_ptr<Serializable>& object) {
    if (transient_) return;
    objects_.slot(index) = object;
}

std::shared_ptr<Variant>& SerializerCache::baseTemplateSlot(std::type_index type) {
    return baseTemplates_[transient_ ? 0 : 1][type];
}

void SerializerCache::getObjectInstance(unsigned int index, std::shared_ptr<Serializable>& p) {
    if (transient_) return;
    if (const std::shared_ptr<Serializable>* found = objects_.find(index)) {
        p = *found;
        return;
    }
    if (index == 0) {
        p = nullptr;
        return;
    }
    Variant payload = variants_.slot(index);
    // Registered before it is filled: a payload that refers to its own index (never written,
    // but possible in a hostile file) then meets this instance instead of building new objects
    // without end.
    objects_.slot(index) = p;
    if (p) payload.copyTo(*p, *this);
}

}  // namespace ostrel
