#include "sdk/plugins/tracking_states.h"

#include <algorithm>

#include "sdk/plugins/rendering_matrices.h"
#include "vision/mapping/state.h"

namespace norvaso::universal_sdk {

namespace {

sdk::Timestamp timestampOf(const ostrel::State& state) {
    return {state.timestampValue, state.timestampTimescale};
}

}  // namespace

void ImageState::update(const ostrel::State& state,
                        const std::map<std::string, sdk::Rectangle<int>>& areas) {
    targets.clear();
    frameId = state.frameId;
    timestamp = timestampOf(state);
    for (const auto& [datasetId, datasetTargets] : state.targets) {
        for (const auto& [name, target] : datasetTargets) {
            const auto area = areas.find(name);
            targets.emplace_back(datasetId, target,
                                 area == areas.end() ? sdk::Rectangle<int>() : area->second);
        }
    }
}

void ObjectState::update(const ostrel::State& state) {
    targets.clear();
    frameId = state.frameId;
    timestamp = timestampOf(state);
    for (const auto& [datasetId, datasetTargets] : state.targets) {
        for (const auto& [name, target] : datasetTargets) targets.emplace_back(datasetId, target);
    }
}

InstantState::InstantState(std::int64_t id, sdk::Timestamp time, const sdk::Matrix4& model,
                           const sdk::Matrix4& view, bool tracked)
    : frameId(id), timestamp(time) {
    targets.emplace_back(model, view, tracked);
}

void InstantState::update(const ostrel::State& state) {
    updateFrom(state, state.targets.empty() ? nullptr : &state.targets.begin()->second);
}

void InstantState::update(const ostrel::State& state, const std::vector<std::int64_t>& instantDatasets) {
    auto dataset = state.targets.begin();
    while (dataset != state.targets.end() &&
           std::find(instantDatasets.begin(), instantDatasets.end(), dataset->first) == instantDatasets.end())
        ++dataset;
    updateFrom(state, dataset == state.targets.end() ? nullptr : &dataset->second);
}

void InstantState::updateFrom(const ostrel::State& state,
                              const std::map<std::string, ostrel::TargetState>* dataset) {
    targets.clear();
    planes.clear();
    frameId = state.frameId;
    timestamp = timestampOf(state);
    if (state.instantPlaneValid) {
        const FixedRotations& r = fixedRotations();
        targets.emplace_back(r.x90, r.x180 * sdk::Matrix4(state.instantPlaneMatrix.data()), false);
        return;
    }
    if (dataset == nullptr) return;
    for (const auto& [name, target] : *dataset) targets.emplace_back(target);
    if (targets.size() != 1 || !targets.front().tracking) return;
    planes.reserve(state.planes.size());
    for (const ostrel::Plane& plane : state.planes) planes.emplace_back(plane, targets.front());
}

void InstantState::update(std::int64_t id, sdk::Timestamp time, const sdk::Matrix4& model,
                          const sdk::Matrix4& view, bool tracked) {
    targets.clear();
    frameId = id;
    timestamp = time;
    targets.emplace_back(model, view, tracked);
}

}  // namespace norvaso::universal_sdk
