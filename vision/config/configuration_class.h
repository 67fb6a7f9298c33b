#pragma once

// The mechanism every configuration class of the vision engine shares.
//
// A configuration class X is described by a key list, a macro LIST(KEY, C) that expands to one
// KEY(C, type, NAME, default[, further values]) per key, in declaration order. From it:
//   - OSTREL_DECLARE_CONFIGURATION(X, LIST) declares ConfigurationStore::Defaults<X> (one
//     ConfigurationParameter per key, named after the key, the hook `_hook` that registers X with
//     the store, and `reset`) and ConfigurationStore::Current<X> (one value per key, named after
//     the key: the values the most recent X was built from);
//   - OSTREL_CONFIGURATION_MEMBERS(X, LIST) declares X's data members, one per key;
//   - OSTREL_CONFIGURATION_COPY_CURRENT(X, LIST) is the statement list that X's constructor runs
//     to copy Current<X> into those members;
//   - OSTREL_DEFINE_CONFIGURATION(X, LIST), in X's source file, defines the statics.
// Parameters and current values are constant-initialised (their defaults hold before any static
// initialiser runs); `_hook` registers X while the program loads. The composite name of X in the
// store is its unqualified class name.
//
// Building an X costs one atomic store and one atomic load per key: no lookup by name, no
// allocation. Names are compared only when the store is written or read.

#include <atomic>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "vision/base/configuration_store.h"
#include "vision/base/serializer_cache.h"
#include "vision/base/variant.h"
#include "vision/config/configuration_parameter.h"

namespace ostrel {

// Base of every configuration class X: it refreshes ConfigurationStore::Current<X> from the
// parameters' effective values before X's own constructor copies them. Only the form with false
// exists.
template <typename X, bool Hidden>
class Configurable;

template <typename X>
class Configurable<X, false> {
protected:
    Configurable() noexcept { ConfigurationStore::Current<X>::refresh(); }
};

namespace configuration_detail {

// Sets member `compositeName` of the store's members to a composite holding every parameter at
// its effective value, replacing a member of that name.
template <typename Parameters>
void writeClass(const char* compositeName, std::map<std::string, Variant>& members) {
    std::map<std::string, Variant> keys;
    Parameters::forEachParameter(
        [&keys](const auto& parameter) { keys[parameter.name] = Variant(parameter.effectiveValue()); });
    members[compositeName] = Variant(std::move(keys));
}

// As writeClass, with every parameter at its default.
template <typename Parameters>
void writeDefaults(const char* compositeName, std::map<std::string, Variant>& members) {
    std::map<std::string, Variant> keys;
    Parameters::forEachParameter(
        [&keys](const auto& parameter) { keys[parameter.name] = Variant(parameter.defaultValue); });
    members[compositeName] = Variant(std::move(keys));
}

// Puts in force every key that member `compositeName` holds, read with Variant::as (a member
// of another type gives 0). Keys the member lacks keep their state; other members are ignored,
// and so is a class member that is not a composite. The caller holds configurationWriteMutex().
template <typename Parameters>
void readClass(const char* compositeName, const std::map<std::string, Variant>& members) {
    const auto found = members.find(compositeName);
    if (found == members.end() || found->second.type() != Variant::Composite) return;
    const std::map<std::string, Variant>& keys = std::as_const(found->second).asComposite();
    Parameters::forEachParameter([&keys](auto& parameter) {
        using T = typename std::remove_reference_t<decltype(parameter)>::value_type;
        const auto key = keys.find(parameter.name);
        if (key != keys.end()) parameter.applyOverride(key->second.template as<T>());
    });
}

}  // namespace configuration_detail
}  // namespace ostrel

#define OSTREL_CONFIGURATION_DECLARE_PARAMETER(X, type, name, ...) static ConfigurationParameter<type> name;
#define OSTREL_CONFIGURATION_VISIT_PARAMETER(X, type, name, ...) visit(name);
#define OSTREL_CONFIGURATION_DECLARE_CURRENT(X, type, name, ...) static std::atomic<type> name;
#define OSTREL_CONFIGURATION_REFRESH_CURRENT(X, type, name, ...) \
    name.store(ConfigurationStore::Defaults<X>::name.effectiveValue(), std::memory_order_relaxed);
#define OSTREL_CONFIGURATION_DECLARE_MEMBER(X, type, name, ...) type name;
#define OSTREL_CONFIGURATION_COPY_MEMBER(X, type, name, ...) \
    name = ConfigurationStore::Current<X>::name.load(std::memory_order_relaxed);
#define OSTREL_CONFIGURATION_DEFINE_PARAMETER(X, type, name, defaultValue, ...) \
    constinit ConfigurationParameter<type> ConfigurationStore::Defaults<X>::name{defaultValue, #name};
#define OSTREL_CONFIGURATION_DEFINE_CURRENT(X, type, name, defaultValue, ...) \
    constinit std::atomic<type> ConfigurationStore::Current<X>::name{defaultValue};

// In namespace ostrel, after X has been declared.
#define OSTREL_DECLARE_CONFIGURATION(X, KEYS)                                                          \
    template <>                                                                                        \
    class ConfigurationStore::Defaults<X> {                                                            \
    public:                                                                                            \
        KEYS(OSTREL_CONFIGURATION_DECLARE_PARAMETER, X)                                                \
                                                                                                       \
        /* Constructing it registers the class's write, read, reset and defaults hooks. */            \
        class ConfigurationHook {                                                                      \
        public:                                                                                        \
            ConfigurationHook() {                                                                      \
                ConfigurationStore::registerHook(                                                      \
                    [](std::map<std::string, Variant>& members, SerializerCache& cache) {              \
                        _hook.toCompositeData(members, cache);                                         \
                    },                                                                                 \
                    [](std::map<std::string, Variant>& members, SerializerCache& cache) {              \
                        _hook.fromCompositeData(members, cache);                                       \
                    },                                                                                 \
                    &Defaults::reset,                                                                  \
                    [](std::map<std::string, Variant>& members, SerializerCache&) {                    \
                        configuration_detail::writeDefaults<Defaults>(compositeName, members);         \
                    });                                                                                \
            }                                                                                          \
            void toCompositeData(std::map<std::string, Variant>& members, SerializerCache&) {          \
                configuration_detail::writeClass<Defaults>(compositeName, members);                    \
            }                                                                                          \
            void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache&) {        \
                configuration_detail::readClass<Defaults>(compositeName, members);                     \
            }                                                                                          \
        };                                                                                             \
                                                                                                       \
        static constexpr const char* compositeName = #X;                                               \
        static ConfigurationHook _hook;                                                                \
                                                                                                       \
        /* Puts every parameter's default back in force. */                                            \
        static void reset() {                                                                          \
            forEachParameter([](auto& parameter) { parameter.clearOverride(); });                      \
        }                                                                                              \
        /* Calls visit(parameter) for every parameter, in declaration order. */                        \
        template <typename Visit>                                                                      \
        static void forEachParameter(Visit&& visit) {                                                  \
            KEYS(OSTREL_CONFIGURATION_VISIT_PARAMETER, X)                                              \
        }                                                                                              \
    };                                                                                                 \
                                                                                                       \
    template <>                                                                                        \
    class ConfigurationStore::Current<X> {                                                             \
    public:                                                                                            \
        KEYS(OSTREL_CONFIGURATION_DECLARE_CURRENT, X)                                                  \
                                                                                                       \
        /* Sets every value to its parameter's effective value. */                                     \
        static void refresh() noexcept { KEYS(OSTREL_CONFIGURATION_REFRESH_CURRENT, X) }               \
    }

#define OSTREL_CONFIGURATION_MEMBERS(X, KEYS) KEYS(OSTREL_CONFIGURATION_DECLARE_MEMBER, X)

#define OSTREL_CONFIGURATION_COPY_CURRENT(X, KEYS) KEYS(OSTREL_CONFIGURATION_COPY_MEMBER, X)

// In namespace ostrel, in X's source file.
#define OSTREL_DEFINE_CONFIGURATION(X, KEYS)             \
    KEYS(OSTREL_CONFIGURATION_DEFINE_PARAMETER, X)       \
    KEYS(OSTREL_CONFIGURATION_DEFINE_CURRENT, X)         \
    ConfigurationStore::Defaults<X>::ConfigurationHook ConfigurationStore::Defaults<X>::_hook
