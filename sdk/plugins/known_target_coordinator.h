#pragma once

// Turns the targets a tracker sees in each frame into the three lists its observer is told
// about: new (first seen in the latest frame), tracked (seen before and again now) and lost
// (tracked until the previous frame, missing now).
//
// A target is in the new list in exactly one frame, the first in which it is seen; from the
// next frame on it is in the tracked list in every frame in which it is seen again; in the
// first frame in which it is missing it is in the lost list, and it is destroyed with the next
// processTargets. A target seen again after that is a new object. Equality alone decides whether
// an observation continues a tracked target.
//
// The coordinator owns the target objects. An object keeps its address from the frame in which
// it is new until it leaves the lost list (its data refreshed by updateTrackingData while
// tracked), so observers may keep references to it between frames; the lists themselves are
// valid until the next processTargets.
//
// What a target type T provides:
// - a move or copy constructor;
// - `bool operator==(const T&) const`: the two observations are the same target (symmetric);
// - `bool operator<(const T&) const`: a strict order (image and object targets: by name, then
//   unique id; planes: by unique id), used to place new targets among the tracked ones;
// - `void updateTrackingData(const T& newer)`: takes a newer observation's per-frame data.
//
// No lock: processTargets and the getters run on the thread that processes the tracking states
// (the render thread) and must not overlap.

#include <list>
#include <utility>
#include <vector>

namespace norvaso::universal_sdk {

template <typename T>
class KnownTargetCoordinator {
public:
    using Targets = std::list<T>;

    // One frame, with the targets seen in it in the tracker's order:
    // 1. last frame's new targets join the tracked ones, merged by operator< as two ordered
    //    lists are merged (walking both from the front, a new target goes before the first
    //    tracked one greater than it, after any equal ones); last frame's lost targets are
    //    destroyed;
    // 2. each observation equal to a tracked target (the first such, from the front) refreshes
    //    it; any other becomes a new target, in the order seen (an observation repeated within
    //    the frame gives two new targets when the target was not tracked yet);
    // 3. tracked targets that no observation equals move, themselves, to the lost list.
    void processTargets(Targets latest) {
        mergeNewIntoTracked();
        lost_.clear();
        std::vector<bool> seenBefore(latest.size(), false);
        std::size_t index = 0;
        for (const T& observation : latest) {
            T* tracked = findEqual(tracked_, observation);
            if (tracked != nullptr) {
                tracked->updateTrackingData(observation);
                seenBefore[index] = true;
            }
            ++index;
        }
        for (auto it = tracked_.begin(); it != tracked_.end();) {
            const auto next = std::next(it);
            if (findEqual(latest, *it) == nullptr) lost_.splice(lost_.end(), tracked_, it);
            it = next;
        }
        // The observations themselves become the new targets: they were copies made for us.
        index = 0;
        for (auto it = latest.begin(); it != latest.end(); ++index) {
            const auto next = std::next(it);
            if (!seenBefore[index]) new_.splice(new_.end(), latest, it);
            it = next;
        }
    }

    Targets& getNewTargets() { return new_; }
    Targets& getTrackedTargets() { return tracked_; }
    Targets& getLostTargets() { return lost_; }
    const Targets& getNewTargets() const { return new_; }
    const Targets& getTrackedTargets() const { return tracked_; }
    const Targets& getLostTargets() const { return lost_; }

private:
    template <typename List>
    static auto findEqual(List& list, const T& target) -> decltype(&*list.begin()) {
        for (auto& candidate : list) {
            if (candidate == target) return &candidate;
        }
        return nullptr;
    }

    // Moves the nodes, so the targets keep their addresses.
    void mergeNewIntoTracked() {
        auto position = tracked_.begin();
        while (!new_.empty()) {
            const T& candidate = new_.front();
            while (position != tracked_.end() && !(candidate < *position)) ++position;
            tracked_.splice(position, new_, new_.begin());
        }
    }

    Targets new_;
    Targets tracked_;
    Targets lost_;
};

}  // namespace norvaso::universal_sdk
