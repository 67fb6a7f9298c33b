#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace norvaso::universal_sdk {

// Decides which of the bound trackers may run at the same time. Every tracker bound to a
// tracking module gets an entry; when a tracker is bound, and whenever a tracker's enabled
// flag changes, the other trackers that cannot run alongside it are switched off, as their
// plug-ins and modules allow, and the changed tracker's module hears whether it is the active
// one.
//
// Re-evaluation only ever keeps a tracker on or switches it off, never on. Switching one off
// tells its handler again, so a change can spread through several trackers before the first
// call returns; the reference entry's own flag does not enter the rule.
//
// Requirements:
// - Tracker: isEnabledInternal(), setEnabledInternal(bool) (an unchanged value does nothing; a
//   change ends in the installed handler), setHandlers(h) with h made from a
//   std::function<void(Tracker*, bool)>;
// - Module: addTracker(Tracker&), removeTracker(Tracker&), setActiveTracker(Tracker&),
//   resetActiveTracker(Tracker&), canAddActiveTracker();
// - Plugin: canPerformTrackingOperationsAlongOtherPlugins(),
//   canUpdateMultipleTrackingInterfacesSimultaneously().
//
// It has no lock of its own: its owner serialises every operation, the handler calls included
// (which may nest on one thread).
template <typename Tracker, typename Module, typename Plugin>
class TrackerCoordinator {
public:
    struct TrackerInformation {
        Tracker* tracker;
        Module* module;
        Plugin* plugin;

        bool operator==(const TrackerInformation& other) const = default;
    };
    using EnabledStateHandler = std::function<void(Tracker*, bool)>;

    // `handler` is installed on every tracker that is added and must end in
    // trackerEnabledChanged(); empty installs that operation directly.
    explicit TrackerCoordinator(EnabledStateHandler handler = {}) : handler_(std::move(handler)) {
        if (!handler_) {
            handler_ = [this](Tracker* tracker, bool enabled) {
                trackerEnabledChanged(tracker, enabled);
            };
        }
    }
    TrackerCoordinator(const TrackerCoordinator&) = delete;
    TrackerCoordinator& operator=(const TrackerCoordinator&) = delete;

    // Re-evaluates the existing entries (last to first) against the new one, appends it, gives
    // the tracker to its module and installs the handler on it.
    void addTracker(const TrackerInformation& info) {
        for (std::size_t i = trackers_.size(); i-- > 0;) {
            if (i < trackers_.size()) reevaluate(trackers_[i], info);
        }
        trackers_.push_back(info);
        info.module->addTracker(*info.tracker);
        info.tracker->setHandlers(handler_);
    }

    // Takes the tracker from its module and erases the entry equal to `info`; the others are
    // not re-evaluated. False when there is no such entry.
    bool removeTracker(const TrackerInformation& info) {
        if (std::find(trackers_.begin(), trackers_.end(), info) == trackers_.end()) return false;
        info.module->removeTracker(*info.tracker);
        const auto it = std::find(trackers_.begin(), trackers_.end(), info);
        if (it != trackers_.end()) trackers_.erase(it);
        return true;
    }

    // The enabled-changed handler. The tracker's stored flag decides; the value passed in is
    // not consulted.
    void trackerEnabledChanged(Tracker* tracker, bool /*enabled*/) {
        const auto it = std::find_if(
            trackers_.begin(), trackers_.end(),
            [tracker](const TrackerInformation& entry) { return entry.tracker == tracker; });
        if (it == trackers_.end()) return;
        const TrackerInformation reference = *it;
        if (tracker->isEnabledInternal()) {
            reference.module->setActiveTracker(*tracker);
        } else {
            reference.module->resetActiveTracker(*tracker);
        }
        for (std::size_t i = trackers_.size(); i-- > 0;) {
            if (i < trackers_.size() && trackers_[i].tracker != tracker) {
                reevaluate(trackers_[i], reference);
            }
        }
    }

    const std::vector<TrackerInformation>& getTrackers() const { return trackers_; }

private:
    // Whether `entry` may stay enabled next to `reference`, given to the entry's tracker.
    static void reevaluate(TrackerInformation entry, const TrackerInformation& reference) {
        if (!entry.tracker->isEnabledInternal()) {
            entry.tracker->setEnabledInternal(false);
            return;
        }
        bool keep;
        if (entry.plugin != reference.plugin) {
            keep = entry.plugin->canPerformTrackingOperationsAlongOtherPlugins() &&
                   reference.plugin->canPerformTrackingOperationsAlongOtherPlugins();
        } else if (entry.plugin->canUpdateMultipleTrackingInterfacesSimultaneously()) {
            keep = entry.module->canAddActiveTracker();
        } else {
            keep = entry.module == reference.module && entry.module->canAddActiveTracker();
        }
        entry.tracker->setEnabledInternal(keep);
    }

    EnabledStateHandler handler_;
    std::vector<TrackerInformation> trackers_;
};

}  // namespace norvaso::universal_sdk
