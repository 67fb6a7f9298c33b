#pragma once

#include <deque>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "vision/base/event_adapter.h"
#include "vision/base/serializable.h"
#include "vision/base/serializer_cache.h"
#include "vision/base/variant.h"
#include "vision/base/variant_convert.h"

// The one protocol every statistics record follows. A record lists its stored members once, as a
// function `list(record, visit)` that calls visit(key, member) in stored order; these helpers make
// its three serialisation operations from that list:
//   - writing replaces the entry of each key (entries of other names stay);
//   - reading takes each key that is present, then removes it, so that what a record does not
//     read stays for whoever reads the composite next; a missing key keeps the member's value;
//   - streamed reading gives the member's adapter, emptying a list first so that the stream's
//     elements replace it.

namespace ostrel::stats {

inline double quietNaN() { return std::numeric_limits<double>::quiet_NaN(); }
inline float quietNaNf() { return std::numeric_limits<float>::quiet_NaN(); }

// A pose value: translation x, y, z, then the rotation quaternion w, x, y, z; all NaN until a
// writer sets it.
inline std::vector<double> unsetPose() { return std::vector<double>(7, quietNaN()); }

namespace detail {
template <typename T>
struct IsList : std::false_type {};
template <typename T, typename A>
struct IsList<std::vector<T, A>> : std::true_type {};
template <typename T, typename A>
struct IsList<std::deque<T, A>> : std::true_type {};
}  // namespace detail

template <typename T>
void writeMember(Variant::Members& members, const char* key, const T& value, SerializerCache& cache) {
    storeMember(members, key, value, cache);
}

// An entry of the wrong kind reads as 0, false or empty text; a list read from anything but an
// array is left empty; a nested record read from anything but a composite keeps its values.
template <typename T>
void readMember(Variant::Members& members, const char* key, T& value, SerializerCache& cache) {
    const auto found = members.find(key);
    if (found == members.end()) return;
    if constexpr (detail::IsList<T>::value) {
        if (found->second.type() == Variant::Array) {
            Variant::Convert<T>::TfromV(found->second, value, cache);
        } else {
            value.clear();
        }
    } else {
        Variant::Convert<T>::TfromV(found->second, value, cache);
    }
    members.erase(found);
}

template <typename T>
EventAdapterPtr memberAdapter(T& value, SerializerCache& cache) {
    if constexpr (detail::IsList<T>::value) value.clear();
    return makeEventAdapter(value, cache);
}

template <typename Record, typename List>
void writeStored(const Record& record, Variant::Members& members, SerializerCache& cache, List&& list) {
    list(record, [&](const char* key, const auto& value) { writeMember(members, key, value, cache); });
}

template <typename Record, typename List>
void readStored(Record& record, Variant::Members& members, SerializerCache& cache, List&& list) {
    list(record, [&](const char* key, auto& value) { readMember(members, key, value, cache); });
}

// The adapter of the first stored member named exactly `name`; null when there is none.
template <typename Record, typename List>
EventAdapterPtr adapterOf(Record& record, const std::string& name, SerializerCache& cache, List&& list) {
    EventAdapterPtr adapter;
    bool matched = false;
    list(record, [&](const char* key, auto& value) {
        if (matched || name != key) return;
        matched = true;
        adapter = memberAdapter(value, cache);
    });
    return adapter;
}

}  // namespace ostrel::stats
