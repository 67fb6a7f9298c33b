#include "sdk/runtime/tracking_parameters.h"

#include <stdexcept>
#include <utility>

#include "sdk/runtime/tracking_parameters_internal.h"

namespace norvaso::sdk {

universal_sdk::TrackingParametersInternal& TrackingParameters::bound() const {
    if (internal_ == nullptr) throw std::logic_error("TrackingParameters used before it was bound");
    return *internal_;
}

long TrackingParameters::getProcessedFrameId() const { return bound().getProcessedFrameId(); }

void TrackingParameters::addProcessedFrameIdChangedHandler(unsigned long id,
                                                           std::function<void(long)> handler) {
    bound().addProcessedFrameIdChangedHandler(id, std::move(handler));
}

void TrackingParameters::removeProcessedFrameIdChangedHandler(unsigned long id) {
    bound().removeProcessedFrameIdChangedHandler(id);
}

}  // namespace norvaso::sdk
