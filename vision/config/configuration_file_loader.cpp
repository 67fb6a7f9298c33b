#include "vision/config/configuration_file_loader.h"

#include <json/reader.h>
#include <json/value.h>

#include <iterator>
#include <mutex>
#include <sstream>
#include <string>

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

// The reader of the JSON streams, in the same mode.
bool parseJson(const std::string& text, Json::Value& root) {
    Json::Reader reader;
    try {
        return reader.parse(text, root, false);
    } catch (const Json::Exception&) {
        // Nesting beyond the reader's limit.
        return false;
    }
}

// Applies the text with the write lock held; kApplied or an error code.
int applyText(std::istream& in) {
    std::lock_guard<std::mutex> lock(configurationWriteMutex());
    ConfigurationStore::reset();
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    Json::Value root;
    if (!parseJson(text, root)) return kConfigurationInvalidJson;
    // Only an object (or null) can be asked for members.
    if (!root.isObject() && !root.isNull()) return kConfigurationInvalidValue;
    if (!root.isMember("Version")) return kConfigurationNoVersion;

    ConfigurationStore::unhide();
    std::istringstream again(text);
    JsonInputStream stream(again);
    try {
        // Reads nothing into the parameters unless every value converts.
        stream >> ConfigurationStore::currentConfig();
    } catch (const Json::Exception&) {
        ConfigurationStore::reset();
        return kConfigurationInvalidValue;
    }
    if (!stream.good()) {
        ConfigurationStore::reset();
        return kConfigurationInvalidValue;
    }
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
