#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vision/base/variant.h"

namespace ostrel {

class Serializable;

// Keeps shared objects shared across one pass: on writing, each object address gets an index
// and its payload is recorded once; on reading, each index yields one instance. Index 0 stands
// for the null pointer. A transient cache (used while templates are built) records nothing and
// knows no index, so every shared object becomes an empty reference.
class SerializerCache {
public:
    SerializerCache();

    // The index of an object address; new addresses get 1, 2, 3, ... in order of first request.
    unsigned int requestCacheIndex(std::uint64_t address);
    // Whether a payload is recorded for the index (always for 0, never when transient).
    bool contains(unsigned int index) const;
    // Whether an instance is recorded for the index (always for 0, never when transient).
    bool containsObject(unsigned int index) const;
    // Records a payload unless one is recorded already: the first payload wins.
    void insert(unsigned int index, const Variant& payload);
    // Records an instance, replacing an earlier one.
    void insertObject(unsigned int index, const std::shared_ptr<Serializable>& object);
    // The instance for the index. An index without one takes p (the caller's fresh object),
    // fills it from the recorded payload and records it; index 0 gives null. Does nothing when
    // transient.
    void getObjectInstance(unsigned int index, std::shared_ptr<Serializable>& p);

    // The base template of element type `type` made earlier in this pass with the cache in its
    // current mode, or an empty slot to keep a new one in. Every array of one element type
    // carries the same default element, so one template per type serves them all; templates
    // are never changed once made.
    std::shared_ptr<Variant>& baseTemplateSlot(std::type_index type);

    // True the first time the record is named in this pass, false after. A reader that changes
    // what it reads (a coordinate switch of an older file) changes a record that several
    // objects of the pass share only once.
    bool firstInPass(const void* record) { return visited_.insert(record).second; }

    void enable() { transient_ = false; }
    void disable() { transient_ = true; }
    bool isTransient() const { return transient_; }

private:
    // Values by handle index. Writers number handles 1, 2, 3, ..., so indices are dense and
    // live in a vector; an index far beyond the ones recorded (possible only in a hostile file)
    // goes to a tree instead, so memory grows with the number of entries, never with an index.
    template <typename T>
    class IndexTable {
    public:
        T* find(unsigned int index) {
            if (index < dense_.size()) return present_[index] ? &dense_[index] : nullptr;
            const auto found = sparse_.find(index);
            return found == sparse_.end() ? nullptr : &found->second;
        }
        const T* find(unsigned int index) const { return const_cast<IndexTable*>(this)->find(index); }
        // The entry for the index, made empty when absent.
        T& slot(unsigned int index) {
            if (index >= dense_.size() && index <= 2 * count_ + kDenseHeadroom) {
                dense_.resize(static_cast<std::size_t>(index) + 1);
                present_.resize(dense_.size(), 0);
                // Entries kept in the tree while their index lay beyond the vector move into it,
                // where find() now looks for them.
                while (!sparse_.empty() && sparse_.begin()->first < dense_.size()) {
                    const auto moved = sparse_.begin();
                    dense_[moved->first] = std::move(moved->second);
                    present_[moved->first] = 1;
                    sparse_.erase(moved);
                }
            }
            if (index < dense_.size()) {
                if (!present_[index]) {
                    present_[index] = 1;
                    ++count_;
                }
                return dense_[index];
            }
            const auto [entry, added] = sparse_.try_emplace(index);
            if (added) ++count_;
            return entry->second;
        }

    private:
        static constexpr std::size_t kDenseHeadroom = 1024;
        std::vector<T> dense_;
        std::vector<unsigned char> present_;
        std::map<unsigned int, T> sparse_;
        std::size_t count_ = 0;
    };

    IndexTable<Variant> variants_;
    IndexTable<std::shared_ptr<Serializable>> objects_;
    std::unordered_map<std::uint64_t, unsigned int> indices_;
    std::unordered_set<const void*> visited_;
    // By mode (transient, recording) and element type.
    std::unordered_map<std::type_index, std::shared_ptr<Variant>> baseTemplates_[2];
    bool transient_ = false;
};

}  // namespace ostrel
