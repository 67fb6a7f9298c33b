#include "vision/objecttracking/edge_model.h"

#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"
#include "vision/map/stored_fields.h"

namespace ostrel {

EdgeTrackingPoint::EdgeTrackingPoint() = default;
EdgeTrackingPoint::~EdgeTrackingPoint() = default;
EdgeTrackingPoint::EdgeTrackingPoint(const EdgeTrackingPoint&) = default;
EdgeTrackingPoint& EdgeTrackingPoint::operator=(const EdgeTrackingPoint&) = default;

std::unique_ptr<DeserializerChannel::EventAdapter> EdgeTrackingPoint::wrapMember(const std::string& name,
                                                                                 SerializerCache& cache) {
    if (name == "worldLineDirection") return makeEventAdapter(worldLineDirection, cache);
    if (name == "score") return makeEventAdapter(score, cache);
    return TrackingPoint::wrapMember(name, cache);
}

void EdgeTrackingPoint::toCompositeData(std::map<std::string, Variant>& members,
                                        SerializerCache& cache) const {
    TrackingPoint::toCompositeData(members, cache);
    storeMember(members, "worldLineDirection", worldLineDirection, cache);
    storeMember(members, "score", score, cache);
}

void EdgeTrackingPoint::fromCompositeData(std::map<std::string, Variant>& members,
                                          SerializerCache& cache) {
    TrackingPoint::fromCompositeData(members, cache);
    takeMember(members, "worldLineDirection", worldLineDirection, cache);
    takeMember(members, "score", score, cache);
}

EdgeModel::EdgeModel() = default;

EdgeModel::~EdgeModel() = default;

std::shared_ptr<EdgeModel> EdgeModel::detachedCopy() const {
    auto copy = std::make_shared<EdgeModel>();
    copy->lineModel.reserve(lineModel.size());
    for (const std::shared_ptr<EdgeTrackingPoint>& point : lineModel)
        copy->lineModel.push_back(point ? std::make_shared<EdgeTrackingPoint>(*point) : nullptr);
    if (mesh) copy->mesh = std::make_shared<Mesh>(*mesh);
    copy->texIgnoreMap = texIgnoreMap;
    return copy;
}

void EdgeModel::applyGlobalTransformationToEdgeModel(TooN::SE3<float> transform) {
    const TooN::Matrix<3, 3, float>& R = transform.get_rotation().get_matrix();
    for (const auto& point : lineModel) {
        if (!point) continue;
        point->worldLineDirection = R * point->worldLineDirection;
        point->worldPos = R * point->worldPos + transform.get_translation();
    }
    if (mesh && !mesh->subMeshes.empty()) mesh->applyGlobalTransformationToMesh(transform);
}

void EdgeModel::applyGlobalScaleToEdgeModel(double scale) {
    for (const auto& point : lineModel) {
        if (!point) continue;
        for (int i = 0; i < 3; ++i)
            point->worldPos[i] = static_cast<float>(scale * static_cast<double>(point->worldPos[i]));
    }
    if (mesh && !mesh->subMeshes.empty()) mesh->applyGlobalScaleToMesh(scale);
}

std::unique_ptr<DeserializerChannel::EventAdapter> EdgeModel::wrapMember(const std::string& name,
                                                                         SerializerCache& cache) {
    if (name == "lineModel") {
        // The sequence adapter appends: the stored list replaces the current one.
        lineModel.clear();
        return makeEventAdapter(lineModel, cache);
    }
    if (name == "mesh") return makeEventAdapter(mesh, cache);
    if (name == "texIgnoreMap") return makeEventAdapter(texIgnoreMap, cache);
    return nullptr;
}

void EdgeModel::toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const {
    storeMember(members, "lineModel", lineModel, cache);
    storeMember(members, "mesh", mesh, cache);
    storeMember(members, "texIgnoreMap", texIgnoreMap, cache);
}

void EdgeModel::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    takeMember(members, "lineModel", lineModel, cache);
    takeMember(members, "mesh", mesh, cache);
    const auto stored = members.find("texIgnoreMap");
    if (stored != members.end()) {
        texIgnoreMap.clear();
        Variant::Convert<decltype(texIgnoreMap)>::TfromV(stored->second, texIgnoreMap, cache);
        members.erase(stored);
    }
}

}  // namespace ostrel
