#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "vision/base/serializable.h"
#include "vision/base/serializer_cache.h"
#include "vision/base/variant.h"

namespace ostrel {

// All tunable parameters of the vision engine as one record: one member per configuration
// class, named after the class, holding that class's parameters by name. Each class fills and
// reads its own member through the hooks it registered with ConfigurationStore.
class ConfigurationContainer : public Serializable {
public:
    ~ConfigurationContainer() override;

    // Members are read from templates only, never streamed.
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    // Calls every registered to-composite hook in registration order.
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    // Calls every registered from-composite hook in registration order.
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    // Set by ConfigurationStore::unhide, cleared by ConfigurationStore::reset.
    bool isUnhidden() const { return unhidden; }

private:
    friend class ConfigurationStore;
    bool unhidden = false;
};

// The process-wide registry of configuration classes. Each class registers its three hooks once,
// during static initialisation (see ConfigurationStore::Defaults); there is no unregistering.
// Nothing is locked: registration happens before main, and resetting and loading run on the
// thread that loads a configuration.
//
// A configuration file is loaded by filling defaultsComposite() from the file through a
// JsonInputStream, so that parameters the file lacks return to their defaults, then handing the
// result to currentConfig().fromCompositeData and unhide(): readers see each parameter go from
// its old value to its new one, never through its default. A file that cannot be read leaves
// every parameter at its default (reset()).
class ConfigurationStore {
public:
    using CompositeHook = std::function<void(std::map<std::string, Variant>&, SerializerCache&)>;
    using ResetHook = std::function<void()>;

    // A configuration class's parameters and its registration hook.
    template <typename Parameters>
    class Defaults;
    // The values a configuration class's most recent object was built from.
    template <typename Configured>
    class Current;

    ConfigurationStore() = delete;

    // `defaultsHook` writes what `toHook` writes, with every parameter at its default; a class
    // without one takes part in defaultsComposite with its current values.
    static void registerHook(CompositeHook toHook, CompositeHook fromHook, ResetHook resetHook,
                             CompositeHook defaultsHook = {});
    static ConfigurationContainer& currentConfig();
    // The container's composite with every parameter at its default, in registration order;
    // nothing is changed.
    static void defaultsComposite(std::map<std::string, Variant>& members, SerializerCache& cache);
    // Puts every registered class back to its defaults (hooks in registration order), then
    // clears the unhidden mark. A hook without a callable throws std::bad_function_call.
    static void reset();
    static void unhide();

private:
    friend class ConfigurationContainer;
    struct Hooks;
    static Hooks& hooks();
};

}  // namespace ostrel
