#include "vision/config/configuration_file_loader.h"

#include <json/value.h>

#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "vision/base/configuration_store.h"
#include "vision/base/json_input_stream.h"
#include "vision/config/configuration_parameter.h"
#include "vision/config/cv_config.h"
#include "vision/config/image_recognition_configuration.h"
#include "vision/config/image_tracker_configuration.h"
#include "vision/config/localizer_configuration.h"
#include "vision/config/model_based_tracker_configuration.h"
#include "vision/config/reconstruction_configuration.h"
#include "vision/config/slam_descriptor_tracker_configuration.h"
#include "vision/config/tracking_point_manager_parameters.h"
#include "vision/config/travimo_configuration.h"

namespace ostrel {
namespace {

// Every class a text can name. Naming their hooks here links each class into every program that
// applies texts, so the store is complete even where a class's own file is otherwise unused.
[[gnu::used]] const void* const kConfigurationClasses[] = {
    &ConfigurationStore::Defaults<ImageRecognitionConfiguration>::_hook,
    &ConfigurationStore::Defaults<CVConfig>::_hook,
    &ConfigurationStore::Defaults<ImageTrackerConfiguration>::_hook,
    &ConfigurationStore::Defaults<LocalizerConfiguration>::_hook,
    &ConfigurationStore::Defaults<SlamDescriptorTrackerConfiguration>::_hook,
    &ConfigurationStore::Defaults<ModelBasedTrackerConfiguration>::_hook,
    &ConfigurationStore::Defaults<TravimoConfiguration>::_hook,
    &ConfigurationStore::Defaults<ReconstructionConfiguration>::_hook,
    &ConfigurationStore::Defaults<TrackingPointManager>::_hook,
};

constexpr int kApplied = 0;

// Every parameter back to its default, the result of a text that cannot be applied.
int refuse(int code) {
    std::lock_guard<std::mutex> lock(configurationWriteMutex());
    ConfigurationStore::reset();
    return code;
}

// kApplied or an error code. The text is parsed and converted before any parameter changes, and
// then each parameter goes from its old value straight to its new one: a reader never meets the
// defaults in between (parsing a large text takes long enough for many frames to start).
int applyText(std::istream& in) {
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Json::Value root;
    if (!JsonInputStream::parse(text, root)) return refuse(kConfigurationInvalidJson);
    // Only an object (or null) can be asked for members.
    if (!root.isObject() && !root.isNull()) return refuse(kConfigurationInvalidValue);
    if (!root.isMember("Version")) return refuse(kConfigurationNoVersion);

    std::lock_guard<std::mutex> lock(configurationWriteMutex());
    SerializerCache cache;
    std::map<std::string, Variant> members;
    ConfigurationStore::defaultsComposite(members, cache);
    Variant values(std::move(members));
    JsonInputStream stream(std::move(root));
    try {
        // Fills nothing unless every value converts.
        stream >> values;
    } catch (const Json::Exception&) {
        ConfigurationStore::reset();
        return kConfigurationInvalidValue;
    }
    if (!stream.good()) {
        ConfigurationStore::reset();
        return kConfigurationInvalidValue;
    }
    ConfigurationStore::currentConfig().fromCompositeData(values.asComposite(), cache);
    ConfigurationStore::unhide();
    return kApplied;
}

const char* messageOf(int code) {
    switch (code) {
        case kConfigurationInvalidJson:
            return "invalid json file given";
        case kConfigurationNoVersion:
            return "no file version number was given";
        default:
            return "invalid configuration value";
    }
}

}  // namespace

norvaso::sdk::CallStatus loadConfigurationFile(std::istream& text) {
    const int code = applyText(text);
    if (code == kApplied) return norvaso::sdk::CallStatus::Success();
    // Made (and so logged) outside the lock.
    return norvaso::sdk::CallStatus(
        false, norvaso::sdk::Error(code, kConfigurationErrorDomain, messageOf(code), nullptr, false));
}

}  // namespace ostrel
