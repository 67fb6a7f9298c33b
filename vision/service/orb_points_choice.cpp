// The engine's choice of how features are detected on a key frame.
#include "vision/service/orb_points_choice.h"

namespace ostrel {
namespace {

bool externalPoseMode(TrackMode mode) {
    return mode == TrackModeExternalPose || mode == TrackModeExternalPoseGeneric ||
           mode == TrackModeInstantPlatformPose;
}

// Map initializers need descriptors on the whole frame, with budgets per kind of map.
void chooseForInitializers(const std::vector<TrackMode>& modes, OrbPointsChoice& choice) {
    if (modes.empty()) return;
    for (const TrackMode mode : modes) {
        if (mode == TrackModeExternalPoseGeneric || mode == TrackModeGeneric) {
            choice.budget = 900;
            choice.code = 1;
        }
        if (mode == TrackModeInstant) choice.code = 4;
        if (mode == TrackModeSlamDescriptor) choice.code = 3;
        if (mode == TrackModeInstant || mode == TrackModeSlamDescriptor) choice.budget = 1000;
    }
    choice.maskMode = false;
    choice.descriptorsNeeded = true;
}

// Image datasets track with patches at the finest subsampling; maps need descriptors, outside
// the 2-D trackers' mask unless an extended tracker follows the whole scene.
void chooseForTrackers(const std::vector<OrbTrackedDataset>& datasets, OrbPointsChoice& choice) {
    for (const OrbTrackedDataset& dataset : datasets) {
        if (dataset.mode == TrackModeImageTarget) {
            choice.subsampling = SubSampling::Half;
            continue;
        }
        if (dataset.anyActive) {
            if (dataset.anyActiveExtended) choice.maskMode = false;
            if (dataset.anyActiveFirstRun && dataset.mode == TrackModeMap) choice.levels = 6;
            choice.descriptorsNeeded = true;
        }
        if (externalPoseMode(dataset.mode)) {
            choice.maskMode = false;
            choice.budget = 1400;
            choice.levels = 5;
            choice.code = 1;
        }
    }
}

}  // namespace

OrbPointsChoice chooseOrbPoints(const OrbPointsInputs& inputs) {
    OrbPointsChoice choice;
    choice.subsampling = inputs.lowPower ? SubSampling::TwoThirds : SubSampling::Half;
    chooseForInitializers(inputs.initializerModes, choice);
    chooseForTrackers(inputs.trackedDatasets, choice);

    const bool trackersExist = !inputs.trackedDatasets.empty();
    if (choice.descriptorsNeeded) {
        choice.path = inputs.hybrid ? OrbPointsChoice::Path::kHybrid : OrbPointsChoice::Path::kDescriptors;
        const norvaso::sdk::Rectangle<int>& r = inputs.maskRectangle;
        if (!inputs.hybrid && inputs.hdTracking && choice.maskMode && r.width > 0 && inputs.level0Width > 0 &&
            inputs.level0Height > 0) {
            choice.minimumCoverage = (static_cast<double>(r.width) * static_cast<double>(r.height)) /
                                     (static_cast<double>(inputs.level0Width) * static_cast<double>(inputs.level0Height));
        }
    } else if (trackersExist) {
        choice.path = OrbPointsChoice::Path::kPyramidOnly;
    }
    choice.colorInvariantPyramid = trackersExist && inputs.colorInvariant;
    return choice;
}

}  // namespace ostrel
