#include "sdk/runtime/base_tracker.h"

#include <stdexcept>
#include <utility>

namespace norvaso::universal_sdk {

namespace {

constexpr int kDataLoadFailed = 2;
constexpr int kWidestFrameWithoutExtendedRange = 720;

std::string checkedIdentifier(std::string identifier) {
    if (identifier.empty()) {
        throw std::runtime_error("cv engine identifier is empty. This is not allowed!");
    }
    return identifier;
}

}  // namespace

BaseTracker::BaseTracker(std::string cvEngineIdentifier,
                         const BaseTrackerConfiguration& configuration)
    : cvEngineIdentifier_(checkedIdentifier(std::move(cvEngineIdentifier))),
      enabled_(configuration.enabled.isOn()),
      rangeExtension_(static_cast<std::int32_t>(configuration.rangeExtension)) {}

void BaseTracker::setHandlers(TrackerInternalHandlers handlers) {
    enabledStateHandler_ = std::move(handlers.enabledStateHandler);
}

void BaseTracker::errorLoading(const sdk::Error& /*error*/) {
    dataLoadState_.store(kDataLoadFailed);
}

void BaseTracker::setEnabledInternal(bool enabled) {
    if (enabled_.load() == enabled) return;
    enabled_.store(enabled);
    doEnabledInternal(enabled);
    if (enabledStateHandler_) enabledStateHandler_(this, enabled);
}

bool BaseTracker::getExtendedRangeImageRecognitionActive(int width, int /*height*/) const {
    if (width <= kWidestFrameWithoutExtendedRange) return false;
    return rangeExtension_ == 0 || rangeExtension_ == 2;
}

}  // namespace norvaso::universal_sdk
