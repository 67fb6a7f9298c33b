#include "vision/map/covisibility_graph.h"

#include <algorithm>
#include <cstdio>

#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"

namespace ostrel {

namespace {

CovisibilityGraph::KeyFramePair keyOf(std::int32_t a, std::int32_t b) {
    return {std::min(a, b), std::max(a, b)};
}

}  // namespace

CovisibilityGraph::~CovisibilityGraph() = default;

void CovisibilityGraph::resetGraph() { graph_.clear(); }

bool CovisibilityGraph::empty() const { return graph_.empty(); }

void CovisibilityGraph::addMeasurement(const std::tuple<KeyFrame, MapPoint, Measurement>& measurement,
                                       const std::map<KeyFrame, Measurement>& pointMeasurements) {
    const std::int32_t a = std::get<0>(measurement).index;
    for (const auto& [keyFrame, unused] : pointMeasurements)
        if (keyFrame.index != a) ++graph_[keyOf(a, keyFrame.index)];
}

void CovisibilityGraph::removeMeasurement(const std::tuple<KeyFrame, MapPoint>& measurement,
                                          const std::map<KeyFrame, Measurement>& pointMeasurements) {
    const std::int32_t a = std::get<0>(measurement).index;
    for (const auto& [keyFrame, unused] : pointMeasurements)
        if (keyFrame.index != a) --graph_[keyOf(a, keyFrame.index)];
}

void CovisibilityGraph::removeMeasurements(const std::map<KeyFrame, Measurement>& pointMeasurements) {
    for (auto first = pointMeasurements.begin(); first != pointMeasurements.end(); ++first)
        for (auto second = std::next(first); second != pointMeasurements.end(); ++second)
            --graph_[keyOf(first->first.index, second->first.index)];
}

void CovisibilityGraph::removeKeyFrame(const KeyFrame& keyFrame) {
    std::erase_if(graph_, [&](const auto& entry) {
        return entry.first.first == keyFrame.index || entry.first.second == keyFrame.index;
    });
}

std::vector<std::int32_t> CovisibilityGraph::getCoVisibleKeyFrames(const KeyFrame& keyFrame,
                                                                   unsigned long n) const {
    std::vector<std::pair<std::int32_t, std::int32_t>> neighbours;  // (other index, count)
    for (const auto& [pair, count] : graph_) {
        if (pair.first == keyFrame.index) neighbours.emplace_back(pair.second, count);
        else if (pair.second == keyFrame.index) neighbours.emplace_back(pair.first, count);
    }
    std::sort(neighbours.begin(), neighbours.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    if (n < neighbours.size()) neighbours.resize(n);
    std::vector<std::int32_t> indices;
    indices.reserve(neighbours.size());
    for (const auto& neighbour : neighbours) indices.push_back(neighbour.first);
    return indices;
}

void CovisibilityGraph::visit(std::int32_t index, std::int32_t depth, std::int32_t maxDepth,
                              std::int32_t minCount, std::vector<std::int32_t>& result) const {
    std::vector<std::int32_t> found;
    for (const auto& [pair, count] : graph_) {
        if (count < minCount) continue;
        if (pair.first == index) found.push_back(pair.second);
        else if (pair.second == index) found.push_back(pair.first);
    }
    if (depth < maxDepth)
        for (const std::int32_t next : found) visit(next, depth + 1, maxDepth, minCount, result);
    result.insert(result.end(), found.begin(), found.end());
}

std::vector<std::int32_t> CovisibilityGraph::getAllCoVisibleKeyFrames(const KeyFrame& keyFrame,
                                                                      std::int32_t maxDepth,
                                                                      std::int32_t minCount) const {
    std::vector<std::int32_t> result;
    if (maxDepth >= 1) visit(keyFrame.index, 1, maxDepth, minCount, result);
    result.push_back(keyFrame.index);
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

void CovisibilityGraph::printGraph() const {
    std::printf("Covisibility graph : \n");
    for (const auto& [pair, count] : graph_) std::printf("[%d,%d] -> %d\n", pair.first, pair.second, count);
    std::printf("\n");
}

std::unique_ptr<DeserializerChannel::EventAdapter> CovisibilityGraph::wrapMember(const std::string& name,
                                                                                 SerializerCache& cache) {
    if (name == "graph") return makeEventAdapter(graph_, cache);
    return nullptr;
}

void CovisibilityGraph::toCompositeData(std::map<std::string, Variant>& members,
                                        SerializerCache& cache) const {
    if (!Variant::isTransient(cache)) {
        storeMember(members, "graph", graph_, cache);
        return;
    }
    // A template holds no entries: template reading fills an array that has elements only up to
    // their number, which would drop the stored entries beyond this graph's own.
    Variant graph;
    graph.setType(Variant::Array);
    graph.setBaseTemplate<std::pair<KeyFramePair, std::int32_t>>(cache);
    members["graph"] = std::move(graph);
}

void CovisibilityGraph::fromCompositeData(std::map<std::string, Variant>& members,
                                          SerializerCache& cache) {
    const auto stored = members.find("graph");
    if (stored != members.end()) {
        graph_.clear();
        Variant::Convert<std::map<KeyFramePair, std::int32_t>>::TfromV(stored->second, graph_, cache);
        members.erase(stored);
    }
    onLoaded();
}

}  // namespace ostrel
