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

namespace {

// The largest normalised image radius a camera accepts: its field-of-view model's own limit, or
// 1.5 times the squared corner radius of the image for the other lenses.
float radiusLimit(const CameraModel_<float>& camera) {
    if (camera.distortionMode == DistortionMode::Atan) return camera.modelAtan.radiusLimit;
    const float x = camera.projCenter[0] / camera.focalLength[0];
    const float y = camera.projCenter[1] / camera.focalLength[1];
    return 1.5f * (x * x + y * y);
}

}  // namespace

bool TrackingPoint::projectPoint(const TooN::SE3<float>& pose, const CameraModel_<float>& camera) {
    isVisible = false;
    projPt = pose * worldPos;
    // Every test is written to fail for NaN as well.
    if (!(static_cast<double>(projPt[2]) >= 0.001)) return false;
    const TooN::Vector<2, float> normalised = TooN::makeVector(projPt[0] / projPt[2], projPt[1] / projPt[2]);
    const float limit = radiusLimit(camera);
    if (!(normalised * normalised <= limit * limit)) return false;
    camera.projectPt(normalised, pixProjected);
    if (!(pixProjected[0] >= 0.0f && pixProjected[1] >= 0.0f &&
          pixProjected[0] <= static_cast<float>(camera.cameraWidth) &&
          pixProjected[1] <= static_cast<float>(camera.cameraHeight))) {
        return false;
    }
    camDerivs = camera.getCameraJacobians<float>(normalised[0], normalised[1]);
    camDerivs[0] *= camera.focalLength[0];
    camDerivs[1] *= camera.focalLength[1];
    isVisible = true;
    return true;
}

void TrackingPoint::calcJacobian() { jacobian = poseStepJacobian(projPt, camDerivs); }

TooN::Matrix<2, 6, float> poseStepJacobian(const TooN::Vector<3, float>& cameraPoint,
                                           const TooN::Matrix<2, 2, float>& pixelDerivs) {
    const double inverseDepth = 1.0 / static_cast<double>(cameraPoint[2]);
    const double x = static_cast<double>(cameraPoint[0]) * inverseDepth;
    const double y = static_cast<double>(cameraPoint[1]) * inverseDepth;
    // d (x/z, y/z) / d delta: translation, then rotation moving the camera point c by w x c.
    const double normalised[2][6] = {
        {inverseDepth, 0.0, -x * inverseDepth, -x * y, 1.0 + x * x, -y},
        {0.0, inverseDepth, -y * inverseDepth, -(1.0 + y * y), x * y, x},
    };
    TooN::Matrix<2, 6, float> out;
    for (int r = 0; r < 2; ++r) {
        const double a = pixelDerivs[r][0], b = pixelDerivs[r][1];
        for (int c = 0; c < 6; ++c) out[r][c] = static_cast<float>(a * normalised[0][c] + b * normalised[1][c]);
    }
    return out;
}

}  // namespace ostrel
