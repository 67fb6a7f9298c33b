// The trackers and initializers of one step: features for them, the tracker pass with the
// removal of overlapping and lost trackers, the initializer pass that turns finished
// initializations into trackers, and the release of dropped trackers off the step thread.
#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <exception>
#include <utility>

#include "sdk/foundation/logger.h"
#include "vision/base/layer_views.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/imagetracking/patch/patch_tracker.h"
#include "vision/map/key_frame.h"
#include "vision/objecttracking/tracking/hybrid_tracker.h"
#include "vision/mapping/cached_map_info.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/slam/initializer.h"
#include "vision/slam/tracking/slam_descriptor_tracker.h"

namespace ostrel {

namespace logging = norvaso::common_code;

namespace {

// Two patch trackers overlap when their corners differ by less than this share of the target's
// size in the frame (squared, summed over the four corners, against the larger area).
constexpr float kOverlapShare = 0.15f;
// Two SLAM trackers overlap when the logarithm of their relative pose is this small (squared).
constexpr float kSlamOverlap = 0.1f;

}  // namespace

const OrbPointsInputs& FalvinIr3dService::orbPointsInputs(const KeyFrame& keyFrame, bool hybrid) {
    // A dataset without an entry reads as mode 0 here without getting one: the initializer
    // pass tells an initializer of such a dataset apart.
    const auto modeOf = [this](long id) {
        const auto entry = tables_.trackModes.find(id);
        return entry == tables_.trackModes.end() ? TrackModeUnset : entry->second;
    };
    OrbPointsInputs& in = orbInputs_;
    in.lowPower = lowPowerMode_;
    in.hdTracking = hdTrackingActive_;
    in.hybrid = hybrid;
    in.initializerModes.clear();
    for (const auto& [id, initializer] : tables_.initializers) in.initializerModes.push_back(modeOf(id));
    in.trackedDatasets.clear();
    in.colorInvariant = false;
    for (auto& [id, trackers] : tables_.trackers) {
        OrbTrackedDataset& dataset = in.trackedDatasets.emplace_back();
        dataset.mode = modeOf(id);
        const bool resumable = keepsLostMap(id);
        for (const std::shared_ptr<TrackerBase>& tracker : trackers) {
            if (!tracker->isTrackerActive()) {
                // A lost map looked for where it was lost needs the features of a first run.
                const auto* slam = dynamic_cast<const SlamDescriptorTracker*>(tracker.get());
                if (resumable && slam != nullptr && slam->canResume()) {
                    dataset.anyActive = true;
                    dataset.anyActiveExtended = true;
                    dataset.anyActiveFirstRun = true;
                }
                continue;
            }
            dataset.anyActive = true;
            dataset.anyActiveExtended = dataset.anyActiveExtended || tracker->isExtended();
            dataset.anyActiveFirstRun = dataset.anyActiveFirstRun || tracker->isFirstRun();
            in.colorInvariant = in.colorInvariant || tracker->getTargetState().colorInvariant;
        }
    }
    in.maskRectangle = *maskRectangle_;
    in.level0Width = keyFrame.getLevel(0).im.width;
    in.level0Height = keyFrame.getLevel(0).im.height;
    return in;
}

void FalvinIr3dService::calculateOrbPoints(KeyFrame& keyFrame, bool hybrid) {
    const OrbPointsChoice choice = chooseOrbPoints(orbPointsInputs(keyFrame, hybrid));
    const Image<unsigned char>& level0 = keyFrame.getLevel(0).im;
    switch (choice.path) {
        case OrbPointsChoice::Path::kNothing: break;
        case OrbPointsChoice::Path::kPyramidOnly: keyFrame.preparePyramid(choice.subsampling); break;
        case OrbPointsChoice::Path::kDescriptors:
        case OrbPointsChoice::Path::kHybrid: {
            ScaledSubImage<unsigned char> maskView;
            if (level0.width > 0) {
                maskView = ScaledSubImage<unsigned char>(
                    *maskLayer_,
                    static_cast<float>(static_cast<double>(maskLayer_->width) / static_cast<double>(level0.width)));
            }
            const norvaso::sdk::Rectangle<int>* region = choice.maskMode ? maskRectangle_.get() : nullptr;
            ScaledSubImage<unsigned char>* mask = choice.maskMode ? &maskView : nullptr;
            if (choice.path == OrbPointsChoice::Path::kHybrid) {
                keyFrame.computeHybrid(4, 700, region, mask);
                break;
            }
            std::vector<int> fixedBudgets(4, choice.code);
            keyFrame.calculateDescriptorsWithPyramid(true, choice.levels, choice.budget, true,
                                                     choice.code != 0 ? fixedBudgets : featureBudget_,
                                                     choice.subsampling, region, mask, true, choice.minimumCoverage);
            break;
        }
    }
    if (choice.colorInvariantPyramid) keyFrame.prepareColorInvariantPyramid(choice.subsampling);
}

namespace {

// Whether the lost `tracker` stays in `trackers` as its map's idle hybrid tracker: it can draw its
// model edges and no earlier one of its map is idle already.
bool keepsIdle(TrackerBase& tracker, const std::vector<std::shared_ptr<TrackerBase>>& trackers) {
    const auto* hybrid = dynamic_cast<const HybridTracker*>(&tracker);
    if (hybrid == nullptr || !hybrid->gpuStatus().success) return false;
    for (const std::shared_ptr<TrackerBase>& other : trackers) {
        if (other.get() == &tracker) return true;
        const auto* earlier = dynamic_cast<const HybridTracker*>(other.get());
        if (earlier != nullptr && !earlier->isTrackerActive() && earlier->name == hybrid->name) return false;
    }
    return true;
}

}  // namespace

void FalvinIr3dService::runTrackersAndInitializers(KeyFrame& keyFrame, std::int64_t frameId, bool& active,
                                                   bool hybrid) {
    if (recognitionOnly_) {
        clearMask();
        return;
    }
    keyFrame.setCameraModel(cameraModel_);
    calculateOrbPoints(keyFrame, hybrid);
    clearMask();

    active = false;
    TooN::SE3<float> alignment;
    readAlignmentPose(alignment);

    // First pass: run every active tracker; a later tracker that follows what an earlier one of
    // its dataset follows already is stopped. A lost map the engine keeps (an instant map, an
    // extended one) is looked for where it was lost first: the camera often comes back to that
    // view (a covered lens) before relocalisation can find a young map from its key frames.
    double patchTrackingTime = 0.0;
    for (auto& [id, trackers] : tables_.trackers) {
        for (std::size_t i = 0; i < trackers.size(); ++i) {
            TrackerBase& tracker = *trackers[i];
            if (!tracker.isTrackerActive()) {
                if (auto* slam = dynamic_cast<SlamDescriptorTracker*>(&tracker); slam != nullptr && keepsLostMap(id)) {
                    slam->updateAlignmentPose(alignment);
                    active = slam->resumeWhereLost(keyFrame) || active;
                }
                continue;
            }
            tracker.updateAlignmentPose(alignment);
            active = tracker.run(keyFrame) || active;
            if (auto* patch = dynamic_cast<PatchTracker*>(&tracker)) {
                patchTrackingTime += patch->getTrackerTime();
                if (trackers.size() >= 2) {
                    std::vector<TooN::Vector<2, float>> corners;
                    patch->getActiveFrameRegion(corners);
                    deleteOverlappingPatchTracker(corners, *patch, i, trackers);
                }
            } else if (auto* slam = dynamic_cast<SlamDescriptorTracker*>(&tracker)) {
                if (trackers.size() >= 2) deleteOverlappingSlamTracker(*slam, i, trackers);
            }
        }
    }
    smoothedTrackingTime_ = static_cast<float>(0.2f * patchTrackingTime + 0.8f * smoothedTrackingTime_);

    // Second pass: lost trackers go, except extended ones of datasets that keep them (maps, and
    // image datasets whose extended initialisation succeeded) and one hybrid tracker per map that
    // can draw, kept idle for recognition to start again; 2-D trackers paint the mask.
    std::vector<std::shared_ptr<TrackerBase>> released;
    for (auto& [id, trackers] : tables_.trackers) {
        for (auto it = trackers.begin(); it != trackers.end();) {
            TrackerBase& tracker = **it;
            const bool lost = !tracker.isTrackerActive();
            if (lost && keepsIdle(tracker, trackers)) {
                ++it;
                continue;
            }
            if (lost && (!tracker.isExtended() || tables_.trackModes[id] == TrackModeImageTarget)) {
                released.push_back(std::move(*it));
                it = trackers.erase(it);
                continue;
            }
            if (auto* patch = dynamic_cast<PatchTracker*>(&tracker)) {
                // The id's low bits; the tracker keeps as many as its mask values hold.
                patch->drawTrackingMask(*maskLayer_, static_cast<unsigned char>(id & 0xFF));
                patch->setTrackingConfig(smoothedTrackingTime_);
            }
            ++it;
        }
    }

    runInitializers(keyFrame, frameId, active);
    recognizer_->updateRecognizerService(tables_.trackers, maskLayer_, active);
    if (!released.empty()) releaseTrackers(std::move(released));
}

bool FalvinIr3dService::keepsLostMap(long datasetId) const {
    // Image datasets drop their lost extended trackers; a dataset the application let go of is
    // tracked for nobody.
    const auto mode = tables_.trackModes.find(datasetId);
    if (mode == tables_.trackModes.end() || mode->second == TrackModeImageTarget) return false;
    return datasetManager_->getActiveDatasets().count(datasetId) != 0;
}

void FalvinIr3dService::deleteOverlappingPatchTracker(const std::vector<TooN::Vector<2, float>>& corners,
                                                      PatchTracker& current, std::size_t index,
                                                      std::vector<std::shared_ptr<TrackerBase>>& trackers) {
    if (corners.size() < 4) return;
    std::vector<TooN::Vector<2, float>> otherCorners;
    for (std::size_t k = 0; k < index && k < trackers.size(); ++k) {
        auto* other = dynamic_cast<PatchTracker*>(trackers[k].get());
        if (other == nullptr) continue;
        const float size = std::max(current.getTargetSizeInFrame(), other->getTargetSizeInFrame());
        other->getActiveFrameRegion(otherCorners);
        if (otherCorners.size() < 4) continue;
        float distance = 0.0f;
        for (std::size_t c = 0; c < 4; ++c) {
            const TooN::Vector<2, float> d = corners[c] - otherCorners[c];
            distance += d * d;
        }
        if (distance < size * 16.0f * kOverlapShare * kOverlapShare) {
            current.stopTracking();
            return;
        }
    }
}

void FalvinIr3dService::deleteOverlappingSlamTracker(SlamDescriptorTracker& current, std::size_t index,
                                                     std::vector<std::shared_ptr<TrackerBase>>& trackers) {
    for (std::size_t k = 0; k < index && k < trackers.size(); ++k) {
        auto* other = dynamic_cast<SlamDescriptorTracker*>(trackers[k].get());
        if (other == nullptr) continue;
        // Both poses are camera from world: the earlier camera's view of the later one.
        const TooN::SE3<float> relative = other->currentPose.inverse() * current.currentPose;
        const TooN::Vector<6, float> log = relative.ln();
        if (log * log < kSlamOverlap) {
            current.stopTracking();
            return;
        }
    }
}

void FalvinIr3dService::releaseTrackers(std::vector<std::shared_ptr<TrackerBase>> trackers) {
    if (trackers.empty()) return;
    // The task empties its own list, so that the trackers die on the worker whichever side
    // drops the task last.
    auto task = std::make_shared<PoolTaskData>([trackers = std::move(trackers)]() mutable { trackers.clear(); });
    task->state = PoolTaskData::kQueued;
    task->waitTimer.start();
    if (synchronous_) {
        runPoolTask(*task);
        return;
    }
    try {
        cmp::ComputeEngine::get_instance()->getThreadPool()->enqueue(task, TaskPriorityMedium);
    } catch (const std::exception& error) {
        // Not lost either way: they are destroyed here, on the step thread.
        logging::Logger::log(logging::LoggerLevelError, logging::category::Service,
                             "released trackers destroyed on the step thread: %s", error.what());
        runPoolTask(*task);
    }
}

}  // namespace ostrel
