#include "scene/tracking/testing/scripted_object_tracker.h"

#include <algorithm>

#include "sdk/foundation/error.h"

namespace norvaso::sdk_core::testing {

ScriptedObjectTracker::~ScriptedObjectTracker() {
    for (const auto& target : targets_) observer_->lostTarget(*target);
}

void ScriptedObjectTracker::setEnabled(bool enabled) {
    const bool was = enabled_;
    enabled_ = enabled;
    if (was && !enabled) {
        for (const auto& target : targets_) observer_->lostTarget(*target);
        lostLastFrame_.insert(lostLastFrame_.end(), std::make_move_iterator(targets_.begin()),
                              std::make_move_iterator(targets_.end()));
        targets_.clear();
        observer_->forceDisabled();
    }
}

ScriptedObjectTarget& ScriptedObjectTracker::target(const std::string& name) {
    for (const auto& held : targets_) {
        if (held->getName() == name) return *held;
    }
    targets_.push_back(std::make_unique<ScriptedObjectTarget>(*this, name));
    return *targets_.back();
}

void ScriptedObjectTracker::frame(const std::vector<std::pair<char, std::string>>& reports) {
    lostLastFrame_.clear();
    for (const auto& [kind, name] : reports) {
        ScriptedObjectTarget& held = target(name);
        switch (kind) {
            case 'r': observer_->recognizedTarget(held); break;
            case 't': observer_->trackedTarget(held); break;
            case 'l': {
                observer_->lostTarget(held);
                const auto found = std::find_if(targets_.begin(), targets_.end(),
                                                [&](const auto& p) { return p.get() == &held; });
                lostLastFrame_.push_back(std::move(*found));
                targets_.erase(found);
                break;
            }
            default: break;
        }
    }
}

void ScriptedObjectTracker::quality(const std::string& name, int previous, int current) {
    observer_->updatedExtendedTrackingQuality(target(name), static_cast<sdk::ExtendedTrackingQuality>(previous),
                                              static_cast<sdk::ExtendedTrackingQuality>(current));
}

void ScriptedObjectTracker::failLoading(int code, const std::string& message) {
    observer_->failedLoadingTargets(sdk::Error(code, "com.norvaso.object_tracker", message, nullptr, true));
}

}  // namespace norvaso::sdk_core::testing
