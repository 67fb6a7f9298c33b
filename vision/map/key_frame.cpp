#include "vision/map/key_frame.h"

#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"

namespace ostrel {

namespace {

constexpr std::size_t kPyramidLevels = 4;

void setPyramidSubsampling(std::vector<Level>& levels) {
    levels.resize(kPyramidLevels);
    levels[0].subSampling = SubSampling::None;
    for (std::size_t i = 1; i < kPyramidLevels; ++i) levels[i].subSampling = SubSampling::Half;
}

}  // namespace

KeyFrame::KeyFrame() : SharedWrapper(std::make_shared<KeyFrameData>()) {}

KeyFrame::KeyFrame(std::nullptr_t) {}

KeyFrame::~KeyFrame() = default;
KeyFrame::KeyFrame(const KeyFrame&) = default;
KeyFrame& KeyFrame::operator=(const KeyFrame&) = default;

KeyFrame KeyFrame::detachedCopy() const {
    KeyFrame copy(nullptr);
    copy.index = index;
    if (record_) copy.record_ = std::make_shared<KeyFrameData>(*record_);
    return copy;
}

KeyFrame& KeyFrame::operator<<(const KeyFrame& other) {
    *record_ = *other.record_;
    return *this;
}

Level& KeyFrame::getLevel(int i) const { return record_->levels[i]; }

Level& KeyFrame::getColorInvariantLevel(int i) const { return record_->colorInvariantLevels[i]; }

std::pair<Layer<short>, Layer<short>>& KeyFrame::getGradientLevel(int i) const {
    return record_->gradientLevels[i];
}

void KeyFrame::setCamFromWorld(const TooN::SE3<float>& pose) { record_->camFromWorld = pose; }

const TooN::SE3<float>& KeyFrame::getCamFromWorld() const { return record_->camFromWorld; }

void KeyFrame::setExternalPose(const TooN::SE3<float>& pose) {
    record_->externalPose = pose;
    record_->externalPoseValid = true;
}

const TooN::SE3<float>& KeyFrame::getExternalPose() const { return record_->externalPose; }

bool KeyFrame::hasExternalPose() const { return record_->externalPoseValid; }

void KeyFrame::setInitialTargetOrientation(const TooN::SE3<float>& orientation) {
    record_->initialTargetOrientation = orientation;
}

const TooN::SE3<float>& KeyFrame::getInitialTargetOrientation() const {
    return record_->initialTargetOrientation;
}

void KeyFrame::setCameraModel(const CameraModel_<float>& camera) { record_->cameraModel = camera; }

void KeyFrame::setFixed(bool fixed) { record_->fixed = fixed; }

bool KeyFrame::isFixed() const { return record_->fixed; }

double KeyFrame::getSceneDepthMean() const { return record_->sceneDepthMean; }

double KeyFrame::getSceneDepthSigma() const { return record_->sceneDepthSigma; }

void KeyFrame::applyScale(double s) {
    record_->camFromWorld.get_translation() *= static_cast<float>(s);
}

void KeyFrame::applyTransformation(const TooN::SE3<float>& T) {
    const TooN::Matrix<3, 3, float>& R = record_->camFromWorld.get_rotation().get_matrix();
    const TooN::Matrix<3, 3, float> RTt = T.get_rotation().get_matrix().T();
    const TooN::Vector<3, float> t = record_->camFromWorld.get_translation() - R * (RTt * T.get_translation());
    const TooN::Matrix<3, 3, float> rotation = R * RTt;
    record_->camFromWorld = TooN::SE3<float>(TooN::SO3<float>(rotation), t);
}

void KeyFrame::setKfLevelsWithLevel0ImgOnly(const Image<unsigned char>& img) {
    setPyramidSubsampling(record_->levels);
    record_->levels[0].im = img;
}

void KeyFrame::setKfLevelsWithoutImg() { setPyramidSubsampling(record_->levels); }

std::unique_ptr<DeserializerChannel::EventAdapter> KeyFrame::wrapMember(const std::string& name,
                                                                        SerializerCache& cache) {
    if (name == "frameIndex") {
        return DeserializerChannel::EventAdapter::create<int>(
            [this](const int& stored) {
                index = stored;
                raiseCounterPast(stored);
            },
            cache);
    }
    if (name == "frameData") return makeEventAdapter(record_, cache);
    return nullptr;
}

void KeyFrame::toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const {
    storeMember(members, "frameIndex", index, cache);
    storeMember(members, "frameData", record_, cache);
}

void KeyFrame::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    // Both keys are required: at() refuses before anything changes.
    const std::int32_t stored = members.at("frameIndex").as<int>();
    Variant& record = members.at("frameData");
    Variant::Convert<std::shared_ptr<KeyFrameData>>::TfromV(record, record_, cache);
    index = stored;
    raiseCounterPast(stored);
    members.erase("frameIndex");
    members.erase("frameData");
    onLoaded();
}

}  // namespace ostrel
