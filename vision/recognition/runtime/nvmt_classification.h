#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/image.h"
#include "vision/recognition/dataset.h"
#include "vision/recognition/model2d.h"
#include "vision/recognition/runtime/image_archive.h"
#include "vision/recognition/target_forest.h"
#include "vision/recognition/target_records.h"

namespace ostrel {

// An image-target dataset built on the device from pictures: one image file, or a zip archive of
// images with an optional ".metadata" JSON entry naming the targets and giving their physical
// height and cylinder geometry. Each target becomes one entry with its ORB keypoints and
// descriptors, its own HE forest, its model points and, for cylinders, the keypoints' points on
// the cylinder surface; the dataset forest votes for targets.
//
// The HE variant (`useHE`) trains on larger images with more features and a dataset forest of 4
// trees (HE search); the plain one on smaller images with a forest of 16 trees.
//
// Built once on the caller's thread with createDataset, then only read. Decoding images needs
// the image library's initialisation held (see Image<unsigned char>).
class NVMTClassification : public DatasetBase {
public:
    static constexpr int kVersion = 60;
    // Largest training image accepted (pixels of the scaled image): an image whose training
    // size exceeds it is refused (see setMaxTrainingPixels).
    static constexpr std::int64_t kDefaultMaxTrainingPixels = std::int64_t{1} << 22;
    // Most pixels the images of one archive may decode into together (ten photographs of 12
    // megapixels fit): a small archive can hold many large images that each pass the decoder's
    // own limit (see setMaxArchivePixels).
    static constexpr std::uint64_t kDefaultMaxArchivePixels = std::uint64_t{1} << 27;

    explicit NVMTClassification(bool useHE);
    ~NVMTClassification() override = default;

    // Builds the dataset from the image file or zip archive at `path`, replacing any entries
    // and starting a new dataset forest. False when no target was built: the path is neither a
    // readable archive nor a decodable image, no image of the archive decodes, or an archive
    // entry's header or the step to the next entry fails. `config` is left unchanged then.
    bool createDataset(const std::string& path);

    // Prepares one decoded image as a target model: its name from `path`, the scaled, grey,
    // smoothed training image, the transparency mask of a 4-channel image, the training size.
    // False (the model untouched) when the training size exceeds maxTrainingPixels().
    bool processImage(Image<unsigned char>& image, const std::string& path, Model2d& model) const;
    // Loads one image file and appends its model; false when it does not decode or is refused.
    bool loadImage(const std::string& path, std::vector<Model2d>& models) const;
    // Loads every image of a zip archive (entries that do not decode, are refused or exceed
    // the archive limits are passed over, and so are images whose header claims more pixels than
    // maxArchivePixels() leaves after the images decoded before them, with a warning in the log)
    // and applies its ".metadata". False when no model was made or reading the archive failed
    // (see readImageArchive).
    bool loadZipfile(const std::string& path, std::vector<Model2d>& models) const;

    // The description of the first entry, whatever the name; defaults when there is none.
    TargetProperties getClassPropertiesForName(const std::string& name) const;
    // False when there is no entry; otherwise `model` shares the first entry's model record.
    bool getModelForFirstTarget(Model2d& model) const;

    bool isGood() const override { return !entries.empty(); }
    int getVersion() const override { return kVersion; }
    std::size_t size() const override { return entries.size(); }
    // Sets targetCount and appends one description per entry; `version` stays as it was.
    void getCollectionInfo(CollectionInfo& info) const override;
    std::vector<std::string> getTargetsName() override;
    int getType() override { return kImageTargets; }

    std::int64_t maxTrainingPixels() const { return maxTrainingPixels_; }
    void setMaxTrainingPixels(std::int64_t pixels) { maxTrainingPixels_ = pixels; }
    std::uint64_t maxArchivePixels() const { return maxArchivePixels_; }
    void setMaxArchivePixels(std::uint64_t pixels) { maxArchivePixels_ = pixels; }
    const ImageArchiveLimits& archiveLimits() const { return archiveLimits_; }
    void setArchiveLimits(const ImageArchiveLimits& limits) { archiveLimits_ = limits; }

    std::vector<NVCEntry> entries;
    const bool useHE;
    std::shared_ptr<RandomForestNVMT> forest;
    CCfg config;

private:
    std::shared_ptr<RandomForestNVMT> newForest() const;
    NVCEntry buildEntry(const Model2d& model) const;

    std::int64_t maxTrainingPixels_ = kDefaultMaxTrainingPixels;
    std::uint64_t maxArchivePixels_ = kDefaultMaxArchivePixels;
    ImageArchiveLimits archiveLimits_;
};

}  // namespace ostrel
