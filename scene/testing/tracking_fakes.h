#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "sdk/plugins/cloud_recognition_service_response.h"
#include "sdk/plugins/image_target.h"

// Small stand-ins for what the scene callbacks read of the tracking plug-ins' targets and
// cloud answers: a name and unique id, a recognition result with its metadata.
namespace norvaso::sdk_core::testing {

class FakeImageTarget : public sdk::ImageTarget {
public:
    FakeImageTarget(std::string name, int64_t uniqueId) : name_(std::move(name)), id_(uniqueId) {}

    const std::string& getName() const override { return name_; }
    int64_t getUniqueId() const override { return id_; }

    const sdk::ImageTracker& getTracker() const override {
        throw std::logic_error("a fake target has no tracker");
    }
    float getDepthFactor() const override { return 1.0f; }
    sdk::Size<int> getTargetSize() const override { return {}; }
    sdk::Scale2D<float> getTargetScale() const override { return {}; }
    sdk::Unit<int>::Millimeter getPhysicalTargetHeight() const override { return {}; }
    sdk::Unit<int>::Millimeter getDistanceToTarget() const override { return {}; }
    int getDistanceTo(const ImageTarget& /*other*/) const override { return -1; }
    void setDistanceToTargetChangedHandler(DistanceChangedHandler /*handler*/) override {}
    sdk::Vector3 getRotationTo(const ImageTarget& /*other*/, bool /*upright*/) const override {
        return {};
    }
    void setRotationToTargetChangedHandler(RotationChangedHandler /*handler*/) override {}
    sdk::Vector3 getTranslationTo(const ImageTarget& /*other*/, bool /*upright*/) const override {
        return {};
    }
    void setTranslationToTargetChangedHandler(TranslationChangedHandler /*handler*/) override {}
    sdk::Rectangle<int> getTargetAreaInCameraFrame() const override { return {}; }
    sdk::Rectangle<int> getTargetAreaInScreenSpace(sdk::Size<int>, sdk::Size<int>,
                                                   const sdk::Matrix4&, float) const override {
        return {};
    }
    sdk::Matrix4 getMatrix() const override { return {}; }
    const sdk::Matrix4& getModelMatrix() const override { return matrix_; }
    const sdk::Matrix4& getViewMatrix() const override { return matrix_; }
    sdk::CameraRenderingParameters getCameraRenderingParameters() const override { return {}; }
    sdk::Matrix4 getAdjustedModelViewMatrix() const override { return {}; }
    int getImageTargetType() const override { return 0; }
    sdk::Unit<int>::Millimeter getCircumferenceBase() const override { return {}; }
    sdk::Unit<int>::Millimeter getCircumferenceTop() const override { return {}; }

private:
    std::string name_;
    int64_t id_;
    sdk::Matrix4 matrix_;
};

// A cloud answer as the recognition client hands it on.
inline universal_sdk::CloudRecognitionServiceResponseInternal fakeCloudResponse(
    bool recognized, const std::string& name, int32_t rating, const std::string& metadata) {
    return universal_sdk::CloudRecognitionServiceResponseInternal(
        recognized, universal_sdk::TargetInformationsInternal(name, rating), metadata);
}

}  // namespace norvaso::sdk_core::testing
