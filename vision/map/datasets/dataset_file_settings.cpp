#include "vision/map/datasets/dataset_file_settings.h"

#include <mutex>
#include <optional>
#include <utility>

#include "sdk/foundation/local_file_access.h"
#include "sdk/foundation/private_temporary_directory.h"

namespace ostrel {

namespace {

// Never destroyed: a load the owner let go of may still run, on a thread of its own, while the
// process exits.
struct Current {
    std::mutex mutex;
    std::optional<DatasetFileSettings> settings;  // made on first use: the defaults create a folder
};

Current& current() {
    static Current& instance = *new Current();
    return instance;
}

}  // namespace

DatasetFileSettings defaultDatasetFileSettings() {
    const std::string temporary = norvaso::common_code::privateTemporaryDirectory();
    DatasetFileSettings settings;
    // Without a private temporary folder there is no safe default: nothing is saved then.
    if (!temporary.empty()) settings.saveFolder = temporary + "/saved_maps";
    const std::string content = norvaso::universal_sdk::applicationContentDirectory();
    if (!content.empty()) settings.loadRoots.push_back(content);
    if (!temporary.empty()) settings.loadRoots.push_back(temporary);
    return settings;
}

void setDatasetFileSettings(DatasetFileSettings settings) {
    Current& state = current();
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.settings = std::move(settings);
}

DatasetFileSettings datasetFileSettings() {
    Current& state = current();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.settings) state.settings = defaultDatasetFileSettings();
    return *state.settings;
}

}  // namespace ostrel
