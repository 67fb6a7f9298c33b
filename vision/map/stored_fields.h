#pragma once

#include <map>
#include <string>

#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"

// The three stored-form operations of a record whose stored members are fields held under their
// own keys. `fields(visit)` calls visit(key, field) for every stored field in the order of the
// stored form.

namespace ostrel {

// Puts one member per field; other members of the composite stay.
template <typename Fields>
void storeFields(Fields&& fields, std::map<std::string, Variant>& members, SerializerCache& cache) {
    fields([&](const char* key, const auto& field) { storeMember(members, key, field, cache); });
}

// Reads the member stored under `key` into the field and removes it from the composite; an
// absent key leaves the field as it is.
template <typename T>
void takeMember(std::map<std::string, Variant>& members, const std::string& key, T& field,
                SerializerCache& cache) {
    const auto found = members.find(key);
    if (found == members.end()) return;
    Variant::Convert<T>::TfromV(found->second, field, cache);
    members.erase(found);
}

// takeMember for every field: keys of no field stay in the composite (for a derived record).
template <typename Fields>
void loadFields(Fields&& fields, std::map<std::string, Variant>& members, SerializerCache& cache) {
    fields([&](const char* key, auto& field) { takeMember(members, key, field, cache); });
}

// The streamed reader of the field stored under `name`, or null when no field has that key.
template <typename Fields>
EventAdapterPtr fieldAdapter(Fields&& fields, const std::string& name, SerializerCache& cache) {
    EventAdapterPtr adapter;
    fields([&](const char* key, auto& field) {
        if (!adapter && name == key) adapter = makeEventAdapter(field, cache);
    });
    return adapter;
}

}  // namespace ostrel
