#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "vision/base/serializable.h"
#include "vision/base/serializer_cache.h"
#include "vision/base/variant.h"

// The converters between the engine's value types and Variant trees. Record classes call
// Variant::Convert<T>::VfromT for each member in toCompositeData and TfromV in fromCompositeData,
// with the cache they were given.
//
// With a transient cache (templates) vectors, deques and blobs are written empty and shared
// objects as references, so a template costs little more than the record's shape; maps, pairs
// and fixed-size arrays are always converted in full.

namespace ostrel {

namespace detail {
template <typename T>
inline constexpr bool isRecord = std::is_base_of_v<Serializable, T>;

// One default instance per record type, made on first use, for base templates. Never destroyed:
// a load still running on a thread of its own while the process exits (one its owner let go of)
// must not find it gone.
template <typename T>
const T& defaultRecord() {
    static const T& instance = *new T();
    return instance;
}

// The default element of a list of T for base templates, made once and kept like the records:
// a handle's cache key is its record's address, so a default made per template and freed again
// would take a fresh cache index each time and could lend its address to an object written
// later in the same pass.
template <typename T>
const T& defaultElement() {
    if constexpr (isRecord<T>) {
        return defaultRecord<T>();
    } else {
        static const T& instance = *new T(defaultValue<T>());
        return instance;
    }
}
}  // namespace detail

// Primitives, strings, TooN types (through the Variant constructors and as<T>) and records held
// by value.
template <typename T, typename Enable>
struct Variant::Convert {
    static void VfromT(const T& value, Variant& v, SerializerCache& cache) {
        if constexpr (detail::isRecord<T>) {
            v.copyFrom(value, cache);
        } else {
            (void)cache;
            v = Variant(value);
        }
    }
    static void TfromV(Variant& v, T& value, SerializerCache& cache) {
        if constexpr (detail::isRecord<T>) {
            v.copyTo(value, cache);
        } else {
            (void)cache;
            value = v.template as<T>();
        }
    }
};

template <typename T>
void Variant::setBaseTemplate(SerializerCache& cache) {
    // Writing a list of n records would otherwise build n copies of the same default element.
    if (const std::shared_ptr<Variant>& made = cache.baseTemplateSlot(typeid(T))) {
        ensureHolder().baseTemplate = made;
        return;
    }
    auto base = std::make_shared<Variant>();
    ensureHolder().baseTemplate = base;
    if constexpr (detail::isRecord<T>) {
        base->copyFrom(detail::defaultElement<T>(), cache);
    } else {
        Convert<T>::VfromT(detail::defaultElement<T>(), *base, cache);
    }
    // Looked up again: making the template may have added templates of its members.
    cache.baseTemplateSlot(typeid(T)) = std::move(base);
}

template <>
struct Variant::Convert<std::vector<unsigned char>> {
    static void VfromT(const Bytes& value, Variant& v, SerializerCache& cache) {
        v.setType(Blob);
        if (!isTransient(cache)) v.asBlob() = value;
    }
    static void TfromV(Variant& v, Bytes& value, SerializerCache&) { value = v.asBlob(); }
};

template <>
struct Variant::Convert<std::vector<Variant>> {
    static void VfromT(const Elements& value, Variant& v, SerializerCache&) {
        v.setType(Array);
        v.asArray() = value;
    }
    static void TfromV(Variant& v, Elements& value, SerializerCache&) { value = v.asArray(); }
};

template <>
struct Variant::Convert<std::map<std::string, Variant>> {
    static void VfromT(const Members& value, Variant& v, SerializerCache&) {
        v.setType(Composite);
        v.asComposite() = value;
    }
    static void TfromV(Variant& v, Members& value, SerializerCache&) { value = v.asComposite(); }
};

template <>
struct Variant::Convert<std::pair<unsigned int, std::vector<Variant>>> {
    static void VfromT(const HandlePair& value, Variant& v, SerializerCache&) {
        v.setType(Handle);
        auto handle = v.asHandle();
        handle.first = value.first;
        handle.second = value.second;
    }
    static void TfromV(Variant& v, HandlePair& value, SerializerCache&) {
        const auto handle = v.asHandle();
        value.first = handle.first;
        value.second = handle.second;
    }
};

namespace detail {
template <typename Container>
struct SequenceConvert {
    using T = typename Container::value_type;
    static void VfromT(const Container& value, Variant& v, SerializerCache& cache) {
        v.setType(Variant::Array);
        if (!Variant::isTransient(cache)) {
            Variant::Elements& elements = v.asArray();
            elements.reserve(value.size());
            for (const T& item : value) {
                Variant element;
                Variant::Convert<T>::VfromT(item, element, cache);
                elements.push_back(std::move(element));
            }
        }
        v.setBaseTemplate<T>(cache);
    }
    static void TfromV(Variant& v, Container& value, SerializerCache& cache) {
        value.clear();
        for (Variant& element : v.asArray()) {
            if constexpr (std::is_same_v<T, bool>) {
                bool item = false;
                Variant::Convert<bool>::TfromV(element, item, cache);
                value.push_back(item);
            } else {
                if constexpr (isRecord<T>) {
                    value.emplace_back();
                } else {
                    value.push_back(defaultValue<T>());
                }
                Variant::Convert<T>::TfromV(element, value.back(), cache);
            }
        }
    }
};
}  // namespace detail

template <typename T>
struct Variant::Convert<std::vector<T>> : detail::SequenceConvert<std::vector<T>> {};
template <typename T>
struct Variant::Convert<std::deque<T>> : detail::SequenceConvert<std::deque<T>> {};

template <typename T, std::size_t N>
struct Variant::Convert<std::array<T, N>> {
    static void VfromT(const std::array<T, N>& value, Variant& v, SerializerCache& cache) {
        v.setType(Array);
        Elements& elements = v.asArray();
        elements.reserve(N);
        for (const T& item : value) {
            Variant element;
            Convert<T>::VfromT(item, element, cache);
            elements.push_back(std::move(element));
        }
    }
    // Missing elements read as 0, like those of vectors and matrices.
    static void TfromV(Variant& v, std::array<T, N>& value, SerializerCache& cache) {
        Elements& elements = v.asArray();
        for (std::size_t i = 0; i < N; ++i) {
            if (i < elements.size()) {
                Convert<T>::TfromV(elements[i], value[i], cache);
            } else {
                value[i] = detail::defaultValue<T>();
            }
        }
    }
};

template <typename K, typename V>
struct Variant::Convert<std::pair<K, V>> {
    static void VfromT(const std::pair<K, V>& value, Variant& v, SerializerCache& cache) {
        VfromParts(value.first, value.second, v, cache);
    }
    // The pair's form from its two parts, for callers that hold them apart (map entries).
    static void VfromParts(const K& key, const V& mapped, Variant& v, SerializerCache& cache) {
        v.setType(Array);
        Elements& elements = v.asArray();
        elements.resize(2);
        Convert<K>::VfromT(key, elements[0], cache);
        Convert<V>::VfromT(mapped, elements[1], cache);
    }
    static void TfromV(Variant& v, std::pair<K, V>& value, SerializerCache& cache) {
        Elements& elements = v.asArray();
        if (elements.size() > 0) Convert<K>::TfromV(elements[0], value.first, cache);
        if (elements.size() > 1) Convert<V>::TfromV(elements[1], value.second, cache);
    }
};

template <typename K, typename V, typename Compare, typename Allocator>
struct Variant::Convert<std::map<K, V, Compare, Allocator>> {
    using Map = std::map<K, V, Compare, Allocator>;
    static void VfromT(const Map& value, Variant& v, SerializerCache& cache) {
        v.setType(Array);
        Elements& elements = v.asArray();
        elements.reserve(value.size());
        for (const auto& [key, mapped] : value) {
            Variant element;
            Convert<std::pair<K, V>>::VfromParts(key, mapped, element, cache);
            elements.push_back(std::move(element));
        }
        v.setBaseTemplate<std::pair<K, V>>(cache);
    }
    static void TfromV(Variant& v, Map& value, SerializerCache& cache) {
        for (Variant& element : v.asArray()) {
            std::pair<K, V> item = detail::defaultValue<std::pair<K, V>>();
            Convert<std::pair<K, V>>::TfromV(element, item, cache);
            value.insert(std::move(item));
        }
    }
};

// A shared object is a handle: its index in the cache and, the first time the object is met in
// a pass, its composite; later references carry an empty composite.
template <typename T>
struct Variant::Convert<std::shared_ptr<T>> {
    static void VfromT(const std::shared_ptr<T>& value, Variant& v, SerializerCache& cache) {
        // The most derived address, so an object keeps one index whatever pointer type refers
        // to it.
        const void* address = value ? dynamic_cast<const void*>(value.get()) : nullptr;
        const unsigned int index = requestIndexFromCache(address, cache);
        HandlePair pair(index, {});
        Variant payload;
        if (payload.isCached(pair, cache)) {
            payload = Variant(Members{});
        } else {
            payload.copyFrom(*value, cache);
            payload.updateCache(pair, cache);
        }
        v.setType(Handle);
        auto handle = v.asHandle();
        handle.first = index;
        handle.second.push_back(std::move(payload));
        v.setBaseTemplate<T>(cache);
    }
    static void TfromV(Variant& v, std::shared_ptr<T>& value, SerializerCache& cache) {
        // Only the first reference to a shared record builds it; later ones share the instance
        // the cache holds, so a fresh object for them would be made only to be dropped.
        std::shared_ptr<Serializable> object;
        if (v.type() != Variant::Handle || !cache.containsObject(v.asHandle().first)) object = std::make_shared<T>();
        v.dereference(object, cache);
        value = std::dynamic_pointer_cast<T>(object);
    }
};

// The two steps every record repeats per member: toCompositeData stores the member's Variant
// under its key; fromCompositeData reads it back when the key is present (else the member keeps
// its value).
template <typename T>
void storeMember(std::map<std::string, Variant>& members, const std::string& key, const T& value,
                 SerializerCache& cache) {
    Variant v;
    Variant::Convert<T>::VfromT(value, v, cache);
    members[key] = std::move(v);
}

template <typename T>
void loadMember(std::map<std::string, Variant>& members, const std::string& key, T& value,
                SerializerCache& cache) {
    const auto found = members.find(key);
    if (found != members.end()) Variant::Convert<T>::TfromV(found->second, value, cache);
}

}  // namespace ostrel
