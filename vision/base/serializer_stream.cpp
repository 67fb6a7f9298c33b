#include "vision/base/serializer_stream.h"

#include "vision/base/serializable.h"

namespace ostrel {

SerializerStream::~SerializerStream() = default;

SerializerStream& SerializerStream::operator<<(const Serializable& object) {
    std::map<std::string, Variant> members;
    object.toCompositeData(members, cache);
    Variant tree(std::move(members));
    writeObject(tree);
    return *this;
}

SerializerStream& SerializerStream::operator<<(Variant& tree) {
    writeObject(tree);
    return *this;
}

DeserializerStream::~DeserializerStream() = default;

DeserializerStream& DeserializerStream::operator>>(Serializable& object) {
    cache.disable();
    std::map<std::string, Variant> members;
    switch (mode) {
        case EmptyTemplate:
            object.toEmptyTemplate(members);
            break;
        case CurrentValues:
            object.toCompositeData(members, cache);
            break;
        case PreloadTemplate:
            object.toPreloadTemplate(members);
            break;
        default:
            break;
    }
    Variant tree(std::move(members));
    cache.enable();
    readObject(tree);
    initializeCache(tree);
    // A template carries no vector elements, blob bytes or shared objects, so applying one that
    // a failed read left half filled would wipe those members: the record stays as it was.
    if (good()) object.fromCompositeData(tree.asComposite(), cache);
    return *this;
}

DeserializerStream& DeserializerStream::operator>>(Variant& v) {
    readObject(v);
    initializeCache(v);
    return *this;
}

DeserializerStream& DeserializerStream::operator()(LoadMode loadMode) {
    mode = loadMode;
    return *this;
}

void DeserializerStream::initializeCache(const Variant& tree) {
    const Variant* v = &tree;
    while (v->type() == Variant::Handle) {
        const auto [index, payloads] = v->asHandle();
        if (payloads.empty()) return;
        const Variant& payload = payloads.front();
        if (!cache.isTransient() && cache.contains(index)) return;  // also index 0
        if (payload.type() == Variant::Composite && payload.asComposite().empty()) return;
        cache.insert(index, payload);
        v = &payload;
    }
    if (v->type() == Variant::Composite) {
        if (v->hasOwnCache()) return;
        for (const auto& [name, member] : v->asComposite()) initializeCache(member);
    } else if (v->type() == Variant::Array) {
        for (const Variant& element : v->asArray()) initializeCache(element);
    }
}

}  // namespace ostrel
