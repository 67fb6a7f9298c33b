#include "sdk/runtime/tracking_parameters_internal.h"

#include <optional>
#include <utility>

namespace norvaso::universal_sdk {

using common_code::ObservationHandlerCallBehaviour;

TrackingParametersInternal::TrackingParametersInternal() : processedFrameId_(-1L) {}

void TrackingParametersInternal::setProcessedFrameId(long id) {
    std::lock_guard lock(mutex_);
    // The delivery is made by the next evaluate(), not here.
    (void)processedFrameId_.store(id);
    lastProcessedFrameId_.store(id, std::memory_order_release);
    changed_ = true;
}

long TrackingParametersInternal::getProcessedFrameId() const {
    return lastProcessedFrameId_.load(std::memory_order_acquire);
}

void TrackingParametersInternal::evaluate() {
    std::optional<common_code::ObservableParameter<long>::Notification> notification;
    {
        std::lock_guard lock(mutex_);
        if (!changed_) return;
        changed_ = false;
        notification = processedFrameId_.snapshot();
    }
    notification->deliver();
}

void TrackingParametersInternal::addProcessedFrameIdChangedHandler(
    unsigned long id, std::function<void(long)> handler) {
    processedFrameId_.addHandler(id, std::move(handler),
                                 ObservationHandlerCallBehaviour::CallImmediately);
}

void TrackingParametersInternal::removeProcessedFrameIdChangedHandler(unsigned long id) {
    processedFrameId_.removeHandler(id);
}

}  // namespace norvaso::universal_sdk
