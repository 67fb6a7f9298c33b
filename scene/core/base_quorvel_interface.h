#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <json/value.h>

#include "scene/core/method_descriptor.h"
#include "scene/core/quorvel_object.h"
#include "scene/core/request_arguments.h"

namespace norvaso::sdk_core {

class QuorvelEngine;

// Base of the script-facing interface objects: each registers its method keys with the
// dispatcher and, if it keeps scene objects, lists them for the debug view and deletes them.
class BaseQuorvelInterface {
public:
    explicit BaseQuorvelInterface(QuorvelEngine& engine) : engine_(engine) {}
    virtual ~BaseQuorvelInterface() = default;
    BaseQuorvelInterface(const BaseQuorvelInterface&) = delete;
    BaseQuorvelInterface& operator=(const BaseQuorvelInterface&) = delete;

    virtual void registerInterfaceMethods(MethodTable& table) = 0;
    // An HTML fragment listing the interface's objects; empty for one that keeps none.
    virtual std::string getSnapshot() = 0;
    // Forgets the object and deletes it; nothing for an interface that keeps none.
    virtual void deleteObject(QuorvelObject* object) = 0;

    QuorvelEngine& getEngine() const { return engine_; }

protected:
    // Puts `key` into the table; the table owns the descriptor (a key already there keeps the
    // later descriptor, the earlier one is freed).
    template <class Iface, class R>
    void registerMethod(MethodTable& table, const std::string& key,
                        R (Iface::*method)(const Json::Value&)) {
        put(table, key,
            new NativeMethodDescriptorWithJsonParameter<Iface, const Json::Value&, R>(
                static_cast<Iface&>(*this), method));
    }
    template <class Iface, class R>
    void registerMethod(MethodTable& table, const std::string& key, R (Iface::*method)()) {
        put(table, key, new NativeMethodDescriptor<Iface, R>(static_cast<Iface&>(*this), method));
    }

private:
    static void put(MethodTable& table, const std::string& key, MethodDescriptor* descriptor);

    QuorvelEngine& engine_;
};

// The link by which debug texts refer to an object.
std::string debugObjectLink(int64_t id);

// The common debug listing: the title, then one link per id in the given order.
template <class Map>
std::string debugListing(const std::string& title, const Map& objects) {
    std::string text = title + ": <br/>\n";
    for (const auto& entry : objects) {
        text += debugObjectLink(entry.first);
        text += "<br/>\n";
    }
    return text;
}

// An interface that keeps the scene objects of one kind by id. The map does not own them:
// the engine's registry does, until deleteObject.
template <class T>
class QuorvelInterfaceObject : public BaseQuorvelInterface {
public:
    explicit QuorvelInterfaceObject(QuorvelEngine& engine) : BaseQuorvelInterface(engine) {
        objects_.max_load_factor(1.0f);
    }

    virtual T* get(long id) {
        const auto found = objects_.find(id);
        return found == objects_.end() ? nullptr : found->second;
    }

    // The object the request's "objectId" names, or null.
    T* get(const Json::Value& request) {
        const std::optional<int64_t> id = readObjectId(request);
        return id ? get(static_cast<long>(*id)) : nullptr;
    }

    const std::unordered_map<long, T*>& getObjects() const { return objects_; }

    // Removes the object from this map only when the map holds it under its id.
    void forget(const QuorvelObject* object) {
        const auto found = objects_.find(static_cast<long>(object->getId()));
        if (found != objects_.end() && found->second == object) {
            objects_.erase(found);
            ++removals_;
            ++changes_;
        }
    }

    // How often an object has left the map through this class: a walk over pointers taken
    // before a call that may change the map can tell whether they still hold.
    uint64_t removals() const { return removals_; }

    // How often the map's contents have changed through this class (entries in or out): a
    // list made from the map stays in its order while this holds still.
    uint64_t changes() const { return changes_; }

    using WalkList = std::vector<std::pair<long, T*>>;
    // The map's entries in its order, made again only after the map changed: the frame walks
    // them every frame. A walk keeps the list it took, so one started from inside it is safe.
    std::shared_ptr<const WalkList> walkList() {
        if (walkList_ == nullptr || walkListChanges_ != changes_) {
            walkList_ = std::make_shared<const WalkList>(objects_.begin(), objects_.end());
            walkListChanges_ = changes_;
        }
        return walkList_;
    }

protected:
    // The common create step: the request's "objectId" must name a valid id that no registered
    // object holds; then `build()` makes the object, which becomes this interface's, is
    // registered with the engine and enters the map. Null (nothing built, a warning in the
    // log) otherwise. A second create under a taken id would leave the registry with the old
    // object and this map with the new one.
    template <class Build>
    T* createObject(const Json::Value& request, Build&& build);

    void addObject(T* object) {
        T*& slot = objects_[static_cast<long>(object->getId())];
        if (slot != nullptr && slot != object) {
            ++removals_;
        }
        if (slot != object) {
            ++changes_;
        }
        slot = object;
    }

    std::unordered_map<long, T*> objects_;

private:
    uint64_t removals_ = 0;
    uint64_t changes_ = 0;
    std::shared_ptr<const WalkList> walkList_;
    uint64_t walkListChanges_ = 0;
};

// The gate of every creation a page asks for: true (nothing may be built, a warning in the
// log) when the request's "objectId" is no valid id, names a registered object, or the world
// holds its budget of objects; for the last, a request that listens for errors
// ("onErrorTriggerActive") has the new object's onError told. Otherwise `id` is the new id.
bool refuseCreateId(QuorvelEngine& engine, const Json::Value& request, int64_t& id);
void registerCreated(QuorvelEngine& engine, int64_t id, QuorvelObject* object);

template <class T>
template <class Build>
T* QuorvelInterfaceObject<T>::createObject(const Json::Value& request, Build&& build) {
    int64_t id = 0;
    if (refuseCreateId(getEngine(), request, id)) {
        return nullptr;
    }
    T* object = build();
    if (object == nullptr) {
        return nullptr;
    }
    object->setOwnerInterface(this);
    registerCreated(getEngine(), id, object);
    addObject(object);
    return object;
}

}  // namespace norvaso::sdk_core
