#pragma once

#include <map>
#include <memory>
#include <string>

#include "vision/base/event_adapter.h"
#include "vision/base/serializable.h"
#include "vision/base/variant_convert.h"

namespace ostrel {

// The measurements of a map indexed both ways: directMap from key frame to (point to
// measurement) and inverseMap from point to (key frame to measurement). The operations keep one
// invariant: a triple (k, p, m) is in one index exactly when it is in the other, with equal
// measurements, each index holding its own copy. An inner map that becomes empty stays.
//
// Stored form: "directMap", one element per key frame in handle order, each [key frame, [[point,
// measurement], ...]] with the points in handle order. inverseMap is not stored: loading rebuilds
// it from directMap. Composite reading requires "directMap" (std::out_of_range otherwise, nothing
// changed) and keeps the key; both reading paths replace what the relationship held, keep the
// first of two equal key frames (and of two equal points of one key frame), and end in onLoaded.
template <typename K, typename P, typename M>
class Relationship : public Serializable {
public:
    using Direct = std::map<K, std::map<P, M>>;
    using Inverse = std::map<P, std::map<K, M>>;

    // Creates the entries when absent; an existing measurement is replaced in both indexes.
    void insert(const K& k, const P& p, const M& m) {
        inverseMap[p][k] = m;
        directMap[k][p] = m;
    }

    // Every measurement of k, and k's own entry.
    void erase(const K& k) {
        const auto entry = directMap.find(k);
        if (entry == directMap.end()) return;
        for (const auto& [p, unused] : entry->second) {
            const auto points = inverseMap.find(p);
            if (points != inverseMap.end()) points->second.erase(k);
        }
        directMap.erase(entry);
    }

    // Every measurement of p, and p's own entry.
    void erase(const P& p) {
        const auto entry = inverseMap.find(p);
        if (entry == inverseMap.end()) return;
        for (const auto& [k, unused] : entry->second) {
            const auto frames = directMap.find(k);
            if (frames != directMap.end()) frames->second.erase(p);
        }
        inverseMap.erase(entry);
    }

    // The one measurement (k, p) when it exists; the emptied inner maps stay.
    void erase(const K& k, const P& p) {
        const auto frame = directMap.find(k);
        if (frame == directMap.end() || frame->second.erase(p) == 0) return;
        const auto point = inverseMap.find(p);
        if (point != inverseMap.end()) point->second.erase(k);
    }

    void clear() {
        directMap.clear();
        inverseMap.clear();
    }

    // Rebuilds inverseMap from directMap. It starts empty, so entries that only an earlier
    // content of the relationship had do not survive a load.
    void onLoaded() override {
        inverseMap.clear();
        for (const auto& [k, points] : directMap)
            for (const auto& [p, m] : points) inverseMap[p][k] = m;
    }

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override {
        if (name != "directMap") return nullptr;
        directMap.clear();
        return makeEventAdapter(directMap, cache);
    }

    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override {
        // The stored form of the map converter, built without copying each key frame's entry
        // into a pair first. A template carries the element shape only.
        Variant direct;
        direct.setType(Variant::Array);
        if (!Variant::isTransient(cache)) {
            Variant::Elements& elements = direct.asArray();
            elements.reserve(directMap.size());
            for (const auto& [k, points] : directMap) {
                Variant frame, measured, element;
                Variant::Convert<K>::VfromT(k, frame, cache);
                Variant::Convert<std::map<P, M>>::VfromT(points, measured, cache);
                element.setType(Variant::Array);
                element.asArray() = {std::move(frame), std::move(measured)};
                elements.push_back(std::move(element));
            }
        }
        direct.setBaseTemplate<std::pair<K, std::map<P, M>>>(cache);
        members["directMap"] = std::move(direct);
    }

    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override {
        Variant& stored = members.at("directMap");
        directMap.clear();
        Variant::Convert<Direct>::TfromV(stored, directMap, cache);
        onLoaded();
    }

    Direct directMap;
    Inverse inverseMap;
};

}  // namespace ostrel
