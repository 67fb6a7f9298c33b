#include "vision/map/datasets/dataset_file_settings.h"

#include <mutex>
#include <optional>
#include <utility>

#include "sdk/foundation/local_file_access.h"
#include "sdk/foundation/private_temporary_directory.h"

namespace ostrel {

namespace {

std::mutex settingsMutex;
std::optional<DatasetFileSettings> currentSettings;  // made on first use: the defaults create a folder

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
    const std::lock_guard<std::mutex> lock(settingsMutex);
    currentSettings = std::move(settings);
}

DatasetFileSettings datasetFileSettings() {
    const std::lock_guard<std::mutex> lock(settingsMutex);
    if (!currentSettings) currentSettings = defaultDatasetFileSettings();
    return *currentSettings;
}

}  // namespace ostrel
