#include "vision/recognition/image_target_collection.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "vision/base/image.h"

namespace ostrel {

NVC::NVC() : forest_(std::make_shared<RandomForestNVMT>(DescriptorWords512, 16)) {}

void NVC::configure(const CCfg& config) {
    targets_.clear();
    keypointRecords_.clear();
    thumbnails_.clear();
    loaded_ = false;
    config_ = config;
    configured_ = true;
}

void NVC::unload() {
    targets_.clear();
    keypointRecords_.clear();
    thumbnails_.clear();
    loaded_ = false;
}

int NVC::getVersion() const {
    const std::int64_t version = std::int64_t{majorVersion_} * 10 + minorVersion_;
    return static_cast<int>(std::clamp<std::int64_t>(version, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

void NVC::setDirectoryAndName(const std::string& directory, const std::string& name) {
    config_.directory = directory;
    config_.name = name;
}

void NVC::setVersion(std::int32_t major, std::int32_t minor) {
    majorVersion_ = major;
    minorVersion_ = minor;
}

bool NVC::load(std::vector<NVCTarget> targets, std::vector<KPD> keypointRecords,
               std::vector<std::vector<std::uint8_t>> thumbnails) {
    // Records and thumbnails are looked up by target position: every target needs both.
    const bool accepted = configured_ && keypointRecords.size() == targets.size() &&
                          thumbnails.size() == targets.size() && forest_->imageCount() == targets.size() &&
                          forest_->setDescriptors(keypointRecords);
    if (!accepted) {
        unload();
        return false;
    }
    targets_ = std::move(targets);
    keypointRecords_ = std::move(keypointRecords);
    thumbnails_ = std::move(thumbnails);
    loaded_ = true;
    return true;
}

void NVC::getCollectionInfo(CollectionInfo& info) const {
    if (!isGood() || targets_.empty()) return;
    info.targetCount = static_cast<std::int32_t>(targets_.size());
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        TargetProperties& target = info.targets.emplace_back();
        target.name = targets_[i].name;
        target.width = keypointRecords_[i].width;
        target.height = keypointRecords_[i].height;
        target.physicalHeight = targets_[i].physicalHeight;
        target.thumbnail = thumbnails_[i];
    }
}

std::vector<std::string> NVC::getTargetsName() {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < size(); ++i) names.push_back(targets_[i].name);
    return names;
}

TargetProperties NVC::getPropertiesForTarget(const std::string& name) const {
    TargetProperties properties;
    if (!isGood()) return properties;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        // Compared as C strings: a name holding a NUL ends there.
        if (std::strcmp(targets_[i].name.c_str(), name.c_str()) != 0) continue;
        properties.physicalHeight = targets_[i].physicalHeight;
        properties.width = keypointRecords_[i].width;
        properties.height = keypointRecords_[i].height;
    }
    return properties;
}

bool NVC::getModelForFirstTarget(Model2d& model) const {
    if (!isGood() || targets_.size() != 1) return false;
    const KPD& record = keypointRecords_[0];
    const double width = record.width;
    model->name = targets_[0].name;
    model->width = record.width;
    model->height = record.width;
    model->physicalHeight = targets_[0].physicalHeight;
    model.deleteCornerPoints();
    for (const InterestPoint& point : record.modelPoints) {
        const auto x = static_cast<float>(point.coordsPixel[0] / width - 0.5);
        const auto y = static_cast<float>(point.coordsPixel[1] / width - 0.5);
        InterestPoint& corner = model->cornerPoints.emplace_back(point);
        corner.coordsNormed = TooN::makeVector(x, y);
        model->points.push_back(TooN::makeVector(x, y, 1.0f));
    }
    // Bytes that do not decode leave the model's image as it was.
    Image<unsigned char> image;
    static_cast<Layer<unsigned char>&>(image) = model->image;
    Image<unsigned char>::fromStream(thumbnails_[0], image, true);
    model->image = image;
    return true;
}

}  // namespace ostrel
