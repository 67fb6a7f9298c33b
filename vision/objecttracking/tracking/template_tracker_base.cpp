#include "vision/objecttracking/tracking/template_tracker_base.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "vision/config/inspector/map_inspector.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/config/statistics/target_stats.h"
#include "vision/map/container/map_access.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/tracking/target_state_matrices.h"
#include "vision/slam/statistics_pose.h"

namespace ostrel {

namespace {

std::string nameOf(const Map& map) {
    const std::string stored = MapReader(map).getName();
    return stored.empty() ? "hybrid" : stored;
}

std::shared_ptr<EdgeModel> edgeModelCopyOf(const Map& map) {
    const MapReader reader(map);
    return map.edgeModel ? map.edgeModel->detachedCopy() : nullptr;
}

}  // namespace

TemplateTrackerBase::TemplateTrackerBase(Map& objectMap, int trackerId)
    : map(objectMap),
      name(nameOf(objectMap)),
      id(trackerId),
      uniqueTargetName(name + "_" + std::to_string(trackerId)),
      edgeModel_(edgeModelCopyOf(objectMap)) {
    targetState.quality = -1;
    norvaso::sdk::CallValue<norvaso::gpu::Context> made = norvaso::gpu::Context::create(norvaso::gpu::GlesVersion::Gles3);
    if (made.isSuccess())
        context_ = std::move(made.value);
    else
        gpuStatus_ = made.status;
}

bool TemplateTrackerBase::enterContext(std::optional<norvaso::gpu::ContextBracket>& bracket) {
    // A context that was never made keeps the error of its creation.
    if (!context_.valid()) return false;
    bracket.emplace(context_);
    if (bracket->entered()) {
        gpuStatus_ = norvaso::sdk::CallStatus::Success();
        return true;
    }
    gpuStatus_ = norvaso::sdk::CallStatus(false, bracket->error());
    return false;
}

TemplateTrackerBase::~TemplateTrackerBase() { stats::TargetStats::dropTrackPoints(statisticsKey()); }

void TemplateTrackerBase::updateTargetState(const KeyFrame* frame, const TooN::SE3<float>& pose) {
    targetState.isTracked = active;
    targetState.isRecognized = false;
    targetState.targetName = name;
    targetState.serialNumber = id;
    if (!active) {
        targetState.quality = -1;
        return;
    }
    const bool external = frame != nullptr && frame->get() != nullptr && frame->hasExternalPose();
    setTargetMatrices(targetState, pose, external ? &frame->getExternalPose() : nullptr);
    targetState.quality = 2;
}

bool TemplateTrackerBase::loseForWantOfContext(KeyFrame& frame, const TooN::SE3<float>& pose) {
    active = false;
    settleFrame(pose);
    updateTargetState(&frame, pose);
    lastKeyFrame = frame;
    return false;
}

double TemplateTrackerBase::shareInFrame(const TooN::SE3<float>& pose, const CameraModel_<float>& camera) const {
    if (!edgeModel_ || !edgeModel_->mesh || camera.cameraWidth <= 0 || camera.cameraHeight <= 0) return 0.0;
    const MeshScale scale = edgeModel_->mesh->usableMeshScale();
    const TooN::Vector<3, float> c = pose * scale.bSphereCenter;
    if (!(c[2] > 0.0f)) return 0.0;
    const double x = camera.projCenter[0] + camera.focalLength[0] * static_cast<double>(c[0]) / c[2];
    const double y = camera.projCenter[1] + camera.focalLength[1] * static_cast<double>(c[1]) / c[2];
    const double rx = std::fabs(camera.focalLength[0] * static_cast<double>(scale.bSphereRadius) / c[2]);
    const double ry = std::fabs(camera.focalLength[1] * static_cast<double>(scale.bSphereRadius) / c[2]);
    if (!(rx > 0.0 && ry > 0.0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(rx * ry)) return 0.0;
    const double w = std::max(0.0, std::min<double>(x + rx, camera.cameraWidth) - std::max(0.0, x - rx));
    const double h = std::max(0.0, std::min<double>(y + ry, camera.cameraHeight) - std::max(0.0, y - ry));
    return (w * h) / (4.0 * rx * ry);
}

bool TemplateTrackerBase::predictionOvershot(const TooN::SE3<float>& last, const TooN::SE3<float>& predicted,
                                             const TooN::SE3<float>& refined, const CameraModel_<float>& camera) const {
    if (!edgeModel_ || !edgeModel_->mesh) return false;
    const TooN::Vector<3, float> centre = edgeModel_->mesh->usableMeshScale().bSphereCenter;
    std::array<TooN::Vector<2, double>, 3> at;
    const std::array<const TooN::SE3<float>*, 3> poses{&last, &predicted, &refined};
    for (std::size_t k = 0; k < 3; ++k) {
        const TooN::Vector<3, float> c = *poses[k] * centre;
        if (!(c[2] > 0.0f)) return false;
        at[k] = TooN::makeVector(camera.focalLength[0] * static_cast<double>(c[0]) / c[2],
                                 camera.focalLength[1] * static_cast<double>(c[1]) / c[2]);
    }
    const TooN::Vector<2, double> step = at[1] - at[0];
    const double stepSquared = step * step;
    if (!std::isfinite(stepSquared) || stepSquared < kMinimumRetriedStep * kMinimumRetriedStep) return false;
    return (at[2] - at[0]) * step < 0.5 * stepSquared;
}

bool TemplateTrackerBase::poseVerified(const TooN::SE3<float>& pose, const CameraModel_<float>& camera,
                                       const TemplateGeneric::Evidence& evidence) {
    lastShareInFrame = shareInFrame(pose, camera);
    lastEvidence = evidence;
    // Too few cells give a share too noisy to judge (the spider's 3 to 17 cells agree by 0.36 to
    // 1 on its right frames); the whole correlation judges those alone.
    const bool cellsAgree =
        evidence.cells < kMinimumEvidenceCells || evidence.agreeingShare() >= kMinimumAgreeingCells;
    return lastShareInFrame >= kMinimumShareInFrame && evidence.correlation >= kMinimumCorrelation && cellsAgree;
}

void TemplateTrackerBase::settleFrame(const TooN::SE3<float>& pose) {
    if (!active) {
        reset();
        return;
    }
    if (!firstRun) motionModel.update(pose);
    firstRun = false;
}

void TemplateTrackerBase::recordStatistics(InternalStats& stats, const TooN::SE3<float>& pose,
                                           const OptimizationStatistics& values, double time) {
    if (stats.frameData.empty()) stats.frameData.emplace_back();
    stats::TargetStats_Hybrid record(uniqueTargetName, id);
    stats::TargetStats::setTrackPoints(statisticsKey(), {});
    record.curPose = statisticsPose(pose);
    record.curIterations = values.iterations;
    record.curSigmaBegin = values.sigmaBegin;
    record.curSigmaEnd = values.sigmaEnd;
    record.curCostBegin = values.costBegin;
    record.curCostEnd = values.costEnd;
    record.curAvgInlierCost = 0.0f;
    record.curAttempted = record.curAttemptedFeature = values.attempted;
    record.curFound = record.curFoundFeature = values.found;
    record.curInlier = record.curInlierFeature = 0;
    record.curAttemptedEdge = record.curFoundEdge = record.curInlierEdge = 0;
    record.curTrackerRuntime = time;
    record.curValid = active ? 1 : 0;
    stats::FrameDataEntry::_userMessage =
        active ? "Tracking inl:" + std::to_string(record.curInlierFeature) + " FPts, " +
                     std::to_string(record.curInlierEdge) + " EPts"
               : std::string("Target lost.\n");
    stats.frameData.back().targetsHybrid.push_back(std::move(record));

    if (!started) return;
    if (edgeModel_) edgeModel_->updateInternalStats(stats, uniqueTargetName);
    if (stats.pointCloudEvolution.empty()) {
        const MapReader reader(map);
        MapInspector(map, stats, {});
        if (!stats.pointCloudEvolution.empty())
            stats.pointCloudEvolution.back().frameSyncIndex = static_cast<int>(stats.frameData.size()) - 1;
    }
}

}  // namespace ostrel
