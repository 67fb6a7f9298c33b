#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vision/recognition/dataset.h"
#include "vision/recognition/model2d.h"
#include "vision/recognition/target_forest.h"
#include "vision/recognition/target_records.h"

namespace ostrel {

// The image targets of one target collection file: the configuration block, the targets, one
// keypoint record and one JPEG thumbnail per target, and the collection forest (descriptor type
// 16, 16 trees) with one image per target.
//
// States: new (not configured, not loaded), configured (configure), loaded (a reader's
// load() accepted the contents: good), unloaded (unload, or a reader that met a version it
// does not read: not good, the configuration kept). A collection that is not good answers every
// query as an empty dataset does.
//
// Filled on the loading thread before it is shared; afterwards only read, without a lock.
class NVC : public DatasetBase {
public:
    NVC();
    ~NVC() override = default;

    // Empties targets, records and thumbnails, takes the whole block over and marks the
    // collection configured and not loaded.
    void configure(const CCfg& config);
    // Empties targets, records and thumbnails and marks the collection not loaded; the
    // configuration, the forest and the version stay.
    void unload();
    // Sets the configuration's directory and collection name; targets and state stay. A reader
    // replaces the name with the stored one, and loaders put their own back afterwards.
    void setDirectoryAndName(const std::string& directory, const std::string& name);

    // The reader's last step: takes over the targets, keypoint records and thumbnails it read
    // (the collection forest already holds the split table and tree array read from the file)
    // and rebuilds the forest's descriptor store from the records. The collection is loaded
    // when it was configured, there are exactly as many records and thumbnails as targets, the
    // forest has one image per target and the records' rows are the descriptors its split
    // table counts. Otherwise it is refused: false, and the collection is unloaded.
    bool load(std::vector<NVCTarget> targets, std::vector<KPD> keypointRecords,
              std::vector<std::vector<std::uint8_t>> thumbnails);
    // The format version read from the file (major.minor), also when the version is refused.
    void setVersion(std::int32_t major, std::int32_t minor);

    bool isGood() const override { return loaded_ && configured_; }
    // major * 10 + minor: 50 for a current file, 0 before any was read. A stored version too
    // large for that (a damaged file) is given as the nearest int.
    int getVersion() const override;
    std::size_t size() const override { return isGood() ? targets_.size() : 0; }
    // Appends one TargetProperties per target (name, width and height of its keypoint record,
    // physical height, thumbnail) and sets targetCount; `reserved` and `version` stay as the
    // caller set them. Nothing happens unless the collection is good and has targets.
    void getCollectionInfo(CollectionInfo& info) const override;
    std::vector<std::string> getTargetsName() override;
    int getType() override { return kImageTargets; }

    // Width, height (of the keypoint record) and physical height of the target named `name`;
    // when several targets have the name, the last one's. All other members keep their
    // defaults (the name too). Defaults when no target has the name or the collection is not
    // good.
    TargetProperties getPropertiesForTarget(const std::string& name) const;
    // For a good collection of exactly one target: fills `model` with the target's name,
    // width and height (both the record's width W), physical height, one corner point and one
    // homogeneous point per model point at (x / W - 0.5, y / W - 0.5), and the grey decoded
    // thumbnail; returns true. Otherwise returns false and leaves `model` untouched.
    bool getModelForFirstTarget(Model2d& model) const;

    const CCfg& getConfig() const { return config_; }
    // The engine tunes a collection it is given for tracking; only while recognition cannot
    // read the collection (before it is registered).
    CCfg& editConfig() { return config_; }
    bool isConfigured() const { return configured_; }
    bool isLoaded() const { return loaded_; }
    std::int32_t getMajorVersion() const { return majorVersion_; }
    std::int32_t getMinorVersion() const { return minorVersion_; }
    const std::vector<NVCTarget>& getTargets() const { return targets_; }
    const std::vector<KPD>& getKeypointRecords() const { return keypointRecords_; }
    const std::vector<std::vector<std::uint8_t>>& getThumbnails() const { return thumbnails_; }
    // The collection forest; a reader fills its split table and tree array (operator>>)
    // before load().
    const std::shared_ptr<RandomForestNVMT>& getForest() const { return forest_; }

private:
    CCfg config_;
    bool configured_ = false;
    bool loaded_ = false;
    std::shared_ptr<RandomForestNVMT> forest_;
    std::vector<NVCTarget> targets_;
    std::vector<KPD> keypointRecords_;
    std::vector<std::vector<std::uint8_t>> thumbnails_;
    std::int32_t majorVersion_ = 0;
    std::int32_t minorVersion_ = 0;
};

}  // namespace ostrel
