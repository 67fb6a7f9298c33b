#pragma once

// The three per-frame tracking state records, in the SDK's conventions: what the image, object
// and instant tracking modules make of each ostrel::State the engine hands them once per step,
// and what every tracker of their kind reads once per render frame.
//
// A record holds the processed camera frame's id (-1 when the step processed none, or in a
// default record), the step's timestamp (0/0 in a default record) and its entries
// (sdk/plugins/tracking_state_entries.h). `update` rebuilds a record whole, replacing every
// entry; the entries come in ascending dataset id, then ascending target name, the order of
// the engine's target map. Every dataset is taken whatever its kind: a module picks its
// tracker's dataset by the entries' dataset ids when it hands a copy out.
//
// Plain values with no locking of their own: each module keeps its current record under its
// own mutex and hands out copies.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/value_types.h"
#include "sdk/plugins/tracking_state_entries.h"

namespace ostrel {
struct State;
}

namespace norvaso::universal_sdk {

class ImageState {
public:
    ImageState() = default;

    // Each image target's area in the camera frame is looked up in `areas` (the bounding boxes
    // the engine reports) under the target's key in the engine's target map, its unique target
    // name, which is also what the engine's bounding boxes are keyed by (the collection's target
    // name alone would not tell two instances apart). A target without an entry gets an
    // all-zero area.
    void update(const ostrel::State& state,
                const std::map<std::string, sdk::Rectangle<int>>& areas);

    std::int64_t frameId = -1;
    sdk::Timestamp timestamp;
    std::vector<ImageTargetState> targets;
};

class ObjectState {
public:
    ObjectState() = default;

    void update(const ostrel::State& state);

    std::int64_t frameId = -1;
    sdk::Timestamp timestamp;
    std::vector<ObjectTargetState> targets;
};

class InstantState {
public:
    InstantState() = default;
    // One entry with poses already in the SDK's convention (the platform's own tracking); no
    // planes.
    InstantState(std::int64_t frameId, sdk::Timestamp timestamp, const sdk::Matrix4& model,
                 const sdk::Matrix4& view, bool tracked);

    // While the engine reports the instant plane (nothing tracked yet): one untracked entry,
    // model Rx(90) and view Rx(180) * the plane's matrix; the target map is not read and there
    // are no planes. Otherwise the entries of the lowest dataset id only, and the engine's
    // planes, in order, when that gave exactly one entry and it is tracked; else no planes.
    void update(const ostrel::State& state);
    // The same, with the targets taken from the lowest of `instantDatasets` that the state
    // holds: the other datasets (another module's image or object targets in a world that mixes
    // them) are never taken for the instant target. `instantDatasets` in any order.
    void update(const ostrel::State& state, const std::vector<std::int64_t>& instantDatasets);
    // The platform's tracking: the one entry is replaced, the planes are kept as they are.
    void update(std::int64_t frameId, sdk::Timestamp timestamp, const sdk::Matrix4& model,
                const sdk::Matrix4& view, bool tracked);

    std::int64_t frameId = -1;
    sdk::Timestamp timestamp;
    std::vector<InstantTargetState> targets;
    std::vector<PlaneState> planes;

private:
    // The rebuild with the targets of `dataset` (null: none).
    void updateFrom(const ostrel::State& state, const std::map<std::string, ostrel::TargetState>* dataset);
};

}  // namespace norvaso::universal_sdk
