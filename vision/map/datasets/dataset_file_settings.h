#pragma once

#include <string>
#include <vector>

namespace ostrel {

// Where the dataset loader may read and write. A world's script names the collection files it
// loads and the file a map is saved to, and a world may come from anywhere: so a path reaches
// the disk only inside folders the application chose.
struct DatasetFileSettings {
    // Map collections are saved only in or below this folder. It is created when missing and
    // kept private to the user (see ensurePrivateDirectory).
    std::string saveFolder;
    // Collection files are loaded only from these folders and the save folder (subfolders
    // included; links resolved first).
    std::vector<std::string> loadRoots;
};

// The save folder "saved_maps" in the private temporary folder; as load roots the application's
// content folder and the private temporary folder, where the resource cache keeps its files.
DatasetFileSettings defaultDatasetFileSettings();

// Process-wide; loads and saves that start afterwards use them. Safe on any thread.
void setDatasetFileSettings(DatasetFileSettings settings);
// The settings in effect: the defaults until setDatasetFileSettings was called.
DatasetFileSettings datasetFileSettings();

}  // namespace ostrel
