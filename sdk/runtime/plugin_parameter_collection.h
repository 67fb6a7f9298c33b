#pragma once

#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/runtime_parameters.h"
#include "sdk/runtime/tracking_parameters.h"

namespace norvaso::sdk {

// The parameter objects a plug-in receives when it is initialised. A plug-in that needs them
// later keeps the references, not the collection.
class PluginParameterCollection {
public:
    virtual ~PluginParameterCollection() = default;

    virtual const RuntimeParameters& getRuntimeParameters() const = 0;
    virtual RuntimeParameters& getRuntimeParameters() = 0;
    virtual const CameraParameters& getCameraParameters() const = 0;
    virtual CameraParameters& getCameraParameters() = 0;
    virtual const TrackingParameters& getTrackingParameters() const = 0;
    virtual TrackingParameters& getTrackingParameters() = 0;
};

}  // namespace norvaso::sdk

namespace norvaso::universal_sdk {

// The runtime's collection: references to the platform modules' public parameter objects, none
// owned.
class PluginParameterCollectionInternal : public sdk::PluginParameterCollection {
public:
    PluginParameterCollectionInternal(sdk::RuntimeParameters& runtimeParameters,
                                      sdk::CameraParameters& cameraParameters,
                                      sdk::TrackingParameters& trackingParameters)
        : runtimeParameters_(runtimeParameters),
          cameraParameters_(cameraParameters),
          trackingParameters_(trackingParameters) {}

    const sdk::RuntimeParameters& getRuntimeParameters() const override {
        return runtimeParameters_;
    }
    sdk::RuntimeParameters& getRuntimeParameters() override { return runtimeParameters_; }
    const sdk::CameraParameters& getCameraParameters() const override { return cameraParameters_; }
    sdk::CameraParameters& getCameraParameters() override { return cameraParameters_; }
    const sdk::TrackingParameters& getTrackingParameters() const override {
        return trackingParameters_;
    }
    sdk::TrackingParameters& getTrackingParameters() override { return trackingParameters_; }

private:
    sdk::RuntimeParameters& runtimeParameters_;
    sdk::CameraParameters& cameraParameters_;
    sdk::TrackingParameters& trackingParameters_;
};

}  // namespace norvaso::universal_sdk
