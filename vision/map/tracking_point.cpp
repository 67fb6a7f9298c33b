#include "vision/map/tracking_point.h"

#include "vision/map/stored_fields.h"

namespace ostrel {

namespace {

constexpr int kTemplateSize = 10;

// Calls visit(name, field) for every stored field, in the order of the stored form.
template <typename Point, typename Visit>
void storedFields(Point& p, Visit&& visit) {
    visit("pixProjected", p.pixProjected);
    visit("pixFound", p.pixFound);
    visit("projPt", p.projPt);
    visit("worldPos", p.worldPos);
    visit("prevPos", p.prevPos);
    visit("jacobian", p.jacobian);
    visit("gradientTemplate", p.gradientTemplate);
    visit("subPixPos", p.subPixPos);
    visit("camDerivs", p.camDerivs);
    visit("covError", p.covError);
    visit("normCovError", p.normCovError);
    visit("nearImageBorder", p.nearImageBorder);
    visit("found", p.found);
    visit("lossScale", p.lossScale);
    visit("sceneLevel", p.sceneLevel);
    visit("foundLevel", p.foundLevel);
    visit("interestPoint", p.interestPoint);
    visit("modelPointIndex", p.modelPointIndex);
    visit("isVisible", p.isVisible);
    visit("isSelectedForTracking", p.isSelectedForTracking);
    visit("isInlier", p.isInlier);
    visit("inlierCount", p.inlierCount);
    visit("outlierCount", p.outlierCount);
    visit("scoreStrength", p.scoreStrength);
    visit("scoreCloseToBoundary", p.scoreCloseToBoundary);
    visit("scoreTrackingCount", p.scoreTrackingCount);
    visit("scoreTracking", p.scoreTracking);
    visit("scoreDistribution", p.scoreDistribution);
    visit("scoreReprojError", p.scoreReprojError);
    visit("trackingCount", p.trackingCount);
    visit("trackingRegressionCount", p.trackingRegressionCount);
    visit("trackingConfidence", p.trackingConfidence);
}

}  // namespace

TrackingPoint::TrackingPoint()
    : gradientTemplate(kTemplateSize, kTemplateSize, nullptr, FrameColorSpaceGreyscale) {}

TrackingPoint::~TrackingPoint() = default;
TrackingPoint::TrackingPoint(const TrackingPoint&) = default;
TrackingPoint& TrackingPoint::operator=(const TrackingPoint&) = default;

std::unique_ptr<DeserializerChannel::EventAdapter> TrackingPoint::wrapMember(const std::string& name,
                                                                             SerializerCache& cache) {
    return fieldAdapter([this](auto&& visit) { storedFields(*this, visit); }, name, cache);
}

void TrackingPoint::onLoaded() {
    Serializable::onLoaded();
    patchBuffer.release();
}

void TrackingPoint::toCompositeData(std::map<std::string, Variant>& members,
                                    SerializerCache& cache) const {
    storeFields([this](auto&& visit) { storedFields(*this, visit); }, members, cache);
}

void TrackingPoint::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    loadFields([this](auto&& visit) { storedFields(*this, visit); }, members, cache);
    // Template reading calls no onLoaded; the patch belongs to the point it replaced all the same.
    patchBuffer.release();
}

bool TrackingPoint::projectPoint(const TooN::SE3<float>& pose, const CameraModel_<float>& camera) {
    projPt = pose * worldPos;
    isVisible = false;
    if (!(projPt[2] > 0.0f)) return false;
    float u = 0.0f, v = 0.0f;
    camera.project(projPt[0], projPt[1], projPt[2], u, v);
    pixProjected = TooN::makeVector(u, v);
    isVisible = u >= 0.0f && v >= 0.0f && u < static_cast<float>(camera.cameraWidth) &&
                v < static_cast<float>(camera.cameraHeight);
    return isVisible;
}

}  // namespace ostrel
