// The stored form of the camera model: ten members through the Variant tree and through streamed
// reading, which both end in the same rebuild of the lens model.
#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"
#include "vision/compute/camera/camera_model.h"

namespace ostrel {

namespace {

constexpr const char* kWidth = "cameraWidth";
constexpr const char* kHeight = "cameraHeight";
constexpr const char* kAngle = "angle";
constexpr const char* kProjection = "projectionMatrix";
constexpr const char* kCenter = "projCenter";
constexpr const char* kFocal = "focalLength";
constexpr const char* kCameraMatrix = "cameraMatrix";
constexpr const char* kSpaceConversion = "spaceConversionMatrix";
constexpr const char* kOglProjection = "oglProjectionMatrix";
constexpr const char* kMode = "distortionMode";

template <typename T>
constexpr Variant::Type storedTag() {
    return std::is_same_v<T, int> ? Variant::Int : Variant::Float;
}

// A number reaches its member only when it was stored with the member's own type; any other
// stored type reads as 0, as on the composite path (Variant::as). A nested element where a number
// belongs is consumed whole.
template <typename T, typename Set>
class StoredNumberAdapter final : public DeserializerChannel::EventAdapter {
public:
    explicit StoredNumberAdapter(Set set) : set_(std::move(set)) {}

    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override {
        if (event.kind() == DeserializerChannel::Event::Start) {
            skipElement(channel);
        } else if (event.kind() == DeserializerChannel::Event::Value) {
            set_(channel.valueClass() == storedTag<T>() ? event.primitive<T>() : T(0));
        }
    }

private:
    Set set_;
};

template <typename T, typename Set>
EventAdapterPtr storedNumber(Set set) {
    return std::make_unique<StoredNumberAdapter<T, Set>>(std::move(set));
}

template <typename T>
EventAdapterPtr storedNumber(T& target) {
    return storedNumber<T>([&target](T value) { target = value; });
}

// The fixed array of 16 floats: element by element into the next slot, at most 16; surplus
// elements are consumed and dropped, slots a shorter array lacks keep their values.
class FloatArrayAdapter final : public DeserializerChannel::EventAdapter {
public:
    explicit FloatArrayAdapter(std::array<float, 16>& target) : target_(target) {}

    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override {
        if (event.kind() != DeserializerChannel::Event::Start) return;
        if (next_ < target_.size()) {
            readItem(channel, storedNumber(target_[next_++]));
        } else {
            skipElement(channel);
        }
    }

private:
    std::array<float, 16>& target_;
    std::size_t next_ = 0;
};

void readFloatArray(const Variant& stored, std::array<float, 16>& target) {
    const Variant::Elements& elements = stored.asArray();
    const std::size_t count = std::min(elements.size(), target.size());
    for (std::size_t i = 0; i < count; ++i) target[i] = elements[i].as<float>();
}

// Reads and removes one stored key; a missing key leaves the member as it is.
template <typename Read>
void consume(std::map<std::string, Variant>& members, const char* key, Read&& read) {
    const auto found = members.find(key);
    if (found == members.end()) return;
    read(found->second);
    members.erase(found);
}

}  // namespace

template <typename Scalar>
void CameraModel_<Scalar>::toCompositeData(std::map<std::string, Variant>& members,
                                           SerializerCache& cache) const {
    storeMember(members, kWidth, cameraWidth, cache);
    storeMember(members, kHeight, cameraHeight, cache);
    storeMember(members, kAngle, angle, cache);
    storeMember(members, kProjection, projectionMatrix, cache);
    storeMember(members, kCenter, projCenter, cache);
    storeMember(members, kFocal, focalLength, cache);
    storeMember(members, kCameraMatrix, cameraMatrix, cache);
    storeMember(members, kSpaceConversion, spaceConversionMatrix, cache);
    storeMember(members, kOglProjection, oglProjectionMatrix, cache);
    storeMember(members, kMode, static_cast<int>(distortionMode), cache);
}

template <typename Scalar>
void CameraModel_<Scalar>::fromCompositeData(std::map<std::string, Variant>& members,
                                             SerializerCache& cache) {
    const auto into = [&cache](auto& member) {
        return [&member, &cache](Variant& stored) {
            Variant::Convert<std::decay_t<decltype(member)>>::TfromV(stored, member, cache);
        };
    };
    consume(members, kWidth, into(cameraWidth));
    consume(members, kHeight, into(cameraHeight));
    consume(members, kAngle, into(angle));
    consume(members, kProjection, into(projectionMatrix));
    consume(members, kCenter, into(projCenter));
    consume(members, kFocal, into(focalLength));
    consume(members, kCameraMatrix, into(cameraMatrix));
    consume(members, kSpaceConversion, into(spaceConversionMatrix));
    consume(members, kOglProjection,
            [this](Variant& stored) { readFloatArray(stored, oglProjectionMatrix); });
    consume(members, kMode, [this](Variant& stored) {
        distortionMode = static_cast<DistortionMode>(stored.as<int>());
    });
    rebuildLensFromStoredIntrinsics();
}

template <typename Scalar>
std::unique_ptr<DeserializerChannel::EventAdapter> CameraModel_<Scalar>::wrapMember(
    const std::string& name, SerializerCache& cache) {
    if (name == kWidth) return storedNumber(cameraWidth);
    if (name == kHeight) return storedNumber(cameraHeight);
    if (name == kAngle) return storedNumber(angle);
    if (name == kProjection) return makeEventAdapter(projectionMatrix, cache);
    if (name == kCenter) return makeEventAdapter(projCenter, cache);
    if (name == kFocal) return makeEventAdapter(focalLength, cache);
    if (name == kCameraMatrix) return makeEventAdapter(cameraMatrix, cache);
    if (name == kSpaceConversion) return makeEventAdapter(spaceConversionMatrix, cache);
    if (name == kOglProjection) return std::make_unique<FloatArrayAdapter>(oglProjectionMatrix);
    if (name == kMode) {
        return storedNumber<int>([this](int mode) { distortionMode = static_cast<DistortionMode>(mode); });
    }
    return nullptr;
}

template <typename Scalar>
void CameraModel_<Scalar>::onLoaded() {
    rebuildLensFromStoredIntrinsics();
}

template <typename Scalar>
void CameraModel_<Scalar>::rebuildLensFromStoredIntrinsics() {
    cameraParams = {focalLength[0], focalLength[1], projCenter[0], projCenter[1]};
    setupDistortionModel();
}

template void CameraModel_<float>::toCompositeData(std::map<std::string, Variant>&,
                                                   SerializerCache&) const;
template void CameraModel_<float>::fromCompositeData(std::map<std::string, Variant>&,
                                                     SerializerCache&);
template std::unique_ptr<DeserializerChannel::EventAdapter> CameraModel_<float>::wrapMember(
    const std::string&, SerializerCache&);
template void CameraModel_<float>::onLoaded();
template void CameraModel_<float>::rebuildLensFromStoredIntrinsics();

}  // namespace ostrel
