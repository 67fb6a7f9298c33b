#pragma once

#include <map>
#include <string>
#include <utility>

#include "vision/base/configuration_store.h"
#include "vision/base/variant_convert.h"

namespace ostrel {

// The hook object of one configuration class: it holds the class's current parameters and, when
// constructed (as a static object, during static initialisation), registers the class's hooks
// with the store:
//   - writing adds the member `className` holding each parameter under its name, and adds
//     nothing when the class has no parameter;
//   - reading takes back every parameter whose name the member holds (others keep their value);
//   - resetting puts every parameter back to its default;
//   - the defaults hook writes as writing does, from a new Parameters.
//
// Parameters is a struct whose default member values are the defaults and which names its
// parameters with `template <typename F> void fields(F&& visit)`, calling visit("NAME", member)
// per parameter. A configuration object made later takes current() at construction.
template <typename Parameters>
class ConfigurationStore::Defaults {
public:
    explicit Defaults(std::string className) : className_(std::move(className)) {
        ConfigurationStore::registerHook(
            [this](std::map<std::string, Variant>& members, SerializerCache& cache) {
                write(current_, members, cache);
            },
            [this](std::map<std::string, Variant>& members, SerializerCache& cache) { read(members, cache); },
            [this] { current_ = Parameters(); },
            [this](std::map<std::string, Variant>& members, SerializerCache& cache) {
                Parameters defaults;
                write(defaults, members, cache);
            });
    }
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    Parameters& current() { return current_; }
    const std::string& className() const { return className_; }

private:
    void write(Parameters& values, std::map<std::string, Variant>& members, SerializerCache& cache) {
        std::map<std::string, Variant> parameters;
        values.fields([&](const char* name, auto& value) { storeMember(parameters, name, value, cache); });
        if (!parameters.empty()) members[className_] = Variant(std::move(parameters));
    }
    void read(std::map<std::string, Variant>& members, SerializerCache& cache) {
        const auto found = members.find(className_);
        if (found == members.end() || found->second.type() != Variant::Composite) return;
        std::map<std::string, Variant>& parameters = found->second.asComposite();
        current_.fields([&](const char* name, auto& value) { loadMember(parameters, name, value, cache); });
    }

    std::string className_;
    Parameters current_;
};

}  // namespace ostrel
