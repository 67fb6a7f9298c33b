#include "vision/recognition/runtime/nvmt_classification.h"

#include "sdk/foundation/logger.h"
#include "vision/base/image_header.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/kernels/image_scaling.h"
#include "vision/recognition/runtime/target_entry.h"
#include "vision/recognition/runtime/target_metadata.h"
#include "vision/recognition/runtime/target_naming.h"

namespace ostrel {
namespace {

bool hasPixels(const BaseLayer<unsigned char>& image) {
    return static_cast<std::int64_t>(image.width) * image.height * image.channels != 0;
}

bool isMetadataEntry(const std::string& name) {
    const std::size_t cut = name.find_last_of("/\\");
    return (cut == std::string::npos ? name : name.substr(cut + 1)) == ".metadata";
}

TargetProperties describe(const Model2dData& model) {
    TargetProperties properties;
    properties.width = model.width;
    properties.height = model.height;
    properties.extended = model.extended;
    properties.colorInvariant = model.colorInvariant;
    properties.physicalHeight = model.physicalHeight;
    properties.name = model.name;
    properties.thumbnail = model.thumbnail;
    properties.auxiliaryValues = model.auxiliaryValues;
    properties.targetType = model.targetType;
    properties.baseCircumference = model.baseCircumference;
    properties.topCircumference = model.topCircumference;
    return properties;
}

}  // namespace

NVMTClassification::NVMTClassification(bool useHE) : useHE(useHE), forest(newForest()) {}

std::shared_ptr<RandomForestNVMT> NVMTClassification::newForest() const {
    if (useHE) return std::make_shared<RandomForestNVMT_HE>(DescriptorWords256, 4);
    return std::make_shared<RandomForestNVMT>(DescriptorWords256, 16);
}

bool NVMTClassification::processImage(Image<unsigned char>& image, const std::string& path, Model2d& model) const {
    if (image.width <= 0 || image.height <= 0) return false;
    const TrainingSize size = trainingSize(image.width, image.height, useHE);
    if (size.width <= 0 || size.height <= 0 || size.width * size.height > maxTrainingPixels_) return false;

    Image<unsigned char> scaled;
    scaleImage(image, scaled, static_cast<int>(size.width), static_cast<int>(size.height));
    Image<unsigned char> grey;
    Image<unsigned char>::convertToGreyscale(scaled, grey);
    if (!hasPixels(grey)) return false;

    Model2dData& data = *model;
    data.name = targetNameFromPath(path);
    if (image.channels >= 4) {
        Image<unsigned char> transparency;
        Image<unsigned char>::extractTransparency(scaled, transparency);
        data.secondImage = transparency;
    }
    data.image.resize(grey.width, grey.height, grey.data, 0, grey.colorSpace);
    cmp::ComputeEngine::get_instance()->gaussian(grey, data.image, 0, 0, 0, 0);
    data.width = data.image.width;
    data.height = data.image.height;
    data.physicalHeight = -1;
    return true;
}

bool NVMTClassification::loadImage(const std::string& path, std::vector<Model2d>& models) const {
    Image<unsigned char> image;
    Image<unsigned char>::loadFromFile(path, image);
    if (!hasPixels(image)) return false;
    Model2d model;
    if (!processImage(image, path, model)) return false;
    models.push_back(model);
    return true;
}

bool NVMTClassification::loadZipfile(const std::string& path, std::vector<Model2d>& models) const {
    std::vector<TargetMetadata> records;
    std::uint64_t decodedPixels = 0;
    bool overBudget = false;
    const int status = readImageArchive(
        path, archiveLimits_, [&](const std::string& name, const std::vector<unsigned char>& bytes) {
            if (isMetadataEntry(name)) {
                parseTargetMetadata(std::string(bytes.begin(), bytes.end()), records);
                return;
            }
            // Bytes that claim no pixels are no JPEG or PNG that could decode.
            const std::optional<std::uint64_t> claimed = claimedImagePixels(bytes);
            if (!claimed) return;
            if (*claimed > maxArchivePixels_ - decodedPixels) {
                if (!overBudget) {
                    norvaso::common_code::Logger::log(
                        norvaso::common_code::LoggerLevelWarning, norvaso::common_code::category::Recognition,
                        "target archive: images from \"%s\" on passed over, the archive's pixels exceed %llu",
                        name.c_str(), static_cast<unsigned long long>(maxArchivePixels_));
                }
                overBudget = true;
                return;
            }
            decodedPixels += *claimed;
            Image<unsigned char> image;
            Image<unsigned char>::fromStream(bytes, image, false);
            if (!hasPixels(image)) return;
            Model2d model;
            if (processImage(image, name, model)) models.push_back(model);
        });
    applyTargetMetadata(records, models);
    return !models.empty() && status == 0;
}

bool NVMTClassification::createDataset(const std::string& path) {
    entries.clear();
    std::vector<Model2d> models;
    const bool loaded = isZipArchive(path) ? loadZipfile(path, models) : loadImage(path, models);
    if (!loaded) return false;
    entries.reserve(models.size());
    for (const Model2d& model : models) entries.push_back(buildTargetEntry(model, useHE));
    config.descriptorKind = 6;
    // Both variants start a new forest: one kept across builds would still vote for the
    // images of the entries just destroyed.
    forest = newForest();
    if (!entries.empty()) forest->train(entries);
    return !entries.empty();
}

TargetProperties NVMTClassification::getClassPropertiesForName(const std::string&) const {
    if (entries.empty()) return {};
    return describe(*entries.front().model);
}

bool NVMTClassification::getModelForFirstTarget(Model2d& model) const {
    if (entries.empty()) return false;
    model = entries.front().model;
    return true;
}

void NVMTClassification::getCollectionInfo(CollectionInfo& info) const {
    info.targetCount = static_cast<std::int32_t>(entries.size());
    for (const NVCEntry& entry : entries) info.targets.push_back(describe(*entry.model));
}

std::vector<std::string> NVMTClassification::getTargetsName() {
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const NVCEntry& entry : entries) names.push_back(entry.model->name);
    return names;
}

}  // namespace ostrel
