#include "vision/base/configuration_store.h"

#include <utility>
#include <vector>

namespace ostrel {

struct ConfigurationStore::Hooks {
    std::vector<CompositeHook> toComposite;
    std::vector<CompositeHook> fromComposite;
    std::vector<ResetHook> reset;
    std::vector<CompositeHook> defaults;  // empty callables where a class registered none
};

ConfigurationStore::Hooks& ConfigurationStore::hooks() {
    // Made on first use: registrations run from other files' static initialisation.
    static Hooks instance;
    return instance;
}

void ConfigurationStore::registerHook(CompositeHook toHook, CompositeHook fromHook, ResetHook resetHook,
                                      CompositeHook defaultsHook) {
    Hooks& all = hooks();
    all.toComposite.push_back(std::move(toHook));
    all.fromComposite.push_back(std::move(fromHook));
    all.reset.push_back(std::move(resetHook));
    all.defaults.push_back(std::move(defaultsHook));
}

void ConfigurationStore::defaultsComposite(std::map<std::string, Variant>& members, SerializerCache& cache) {
    const Hooks& all = hooks();
    for (std::size_t i = 0; i < all.defaults.size(); ++i) {
        if (all.defaults[i]) {
            all.defaults[i](members, cache);
        } else {
            all.toComposite[i](members, cache);
        }
    }
}

ConfigurationContainer& ConfigurationStore::currentConfig() {
    static ConfigurationContainer container;
    return container;
}

void ConfigurationStore::reset() {
    for (const ResetHook& hook : hooks().reset) hook();
    currentConfig().unhidden = false;
}

void ConfigurationStore::unhide() { currentConfig().unhidden = true; }

ConfigurationContainer::~ConfigurationContainer() = default;

std::unique_ptr<DeserializerChannel::EventAdapter> ConfigurationContainer::wrapMember(const std::string&,
                                                                                     SerializerCache&) {
    return nullptr;
}

void ConfigurationContainer::toCompositeData(std::map<std::string, Variant>& members,
                                             SerializerCache& cache) const {
    for (const ConfigurationStore::CompositeHook& hook : ConfigurationStore::hooks().toComposite)
        hook(members, cache);
}

void ConfigurationContainer::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    for (const ConfigurationStore::CompositeHook& hook : ConfigurationStore::hooks().fromComposite)
        hook(members, cache);
}

}  // namespace ostrel
