#pragma once

#include <functional>

namespace norvaso::universal_sdk {
class TrackingParametersInternal;
}

namespace norvaso::sdk {

// The processed-frame id as a platform module and the plug-ins see it: a forwarder to the
// runtime's internal object, bound by the runtime before any module connects. Using it unbound
// throws std::logic_error.
class TrackingParameters {
public:
    TrackingParameters() = default;

    long getProcessedFrameId() const;
    void addProcessedFrameIdChangedHandler(unsigned long id, std::function<void(long)> handler);
    void removeProcessedFrameIdChangedHandler(unsigned long id);

    void setInternalTrackingParameters(universal_sdk::TrackingParametersInternal* internal) {
        internal_ = internal;
    }
    // Null until bound.
    universal_sdk::TrackingParametersInternal* getInternalTrackingParameters() const { return internal_; }

private:
    universal_sdk::TrackingParametersInternal& bound() const;

    universal_sdk::TrackingParametersInternal* internal_ = nullptr;
};

}  // namespace norvaso::sdk
