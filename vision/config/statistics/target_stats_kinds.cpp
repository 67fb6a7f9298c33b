#include "vision/config/statistics/target_stats_kinds.h"

#include "vision/config/statistics/stored_members.h"

namespace ostrel::stats {

namespace {

constexpr auto k3dMembers = [](auto& t, auto&& visit) {
    visit("trackingQuality", t.trackingQuality3d);
    visit("numKeyFrames", t.numKeyFrames);
    visit("numPoints", t.numPoints);
    visit("mappingRuntime", t.mappingRuntime);
    visit("attemptedLvl0", t.attemptedLvl0);
    visit("attemptedLvl1", t.attemptedLvl1);
    visit("attemptedLvl2", t.attemptedLvl2);
    visit("attemptedLvl3", t.attemptedLvl3);
    visit("foundLvl0", t.foundLvl0);
    visit("foundLvl1", t.foundLvl1);
    visit("foundLvl2", t.foundLvl2);
    visit("foundLvl3", t.foundLvl3);
    visit("inlierLvl0", t.inlierLvl0);
    visit("inlierLvl1", t.inlierLvl1);
    visit("inlierLvl2", t.inlierLvl2);
    visit("inlierLvl3", t.inlierLvl3);
};

constexpr auto k2dMembers = [](auto& t, auto&& visit) {
    visit("attemptedFine", t.attemptedFine);
    visit("attemptedCoarse", t.attemptedCoarse);
    visit("foundFine", t.foundFine);
    visit("foundCoarse", t.foundCoarse);
    visit("inlierFine", t.inlierFine);
    visit("inlierCoarse", t.inlierCoarse);
    visit("iterationsCoarseESM", t.iterationsCoarseESM);
    visit("rmseCoarseESM", t.rmseCoarseESM);
    visit("iterationsFineESM", t.iterationsFineESM);
    visit("rmseFineESM", t.rmseFineESM);
    visit("coarseTrackingGood", t.coarseTrackingGood);
    visit("fineTrackingGood", t.fineTrackingGood);
};

constexpr auto kHybridMembers = [](auto& t, auto&& visit) {
    visit("iterations", t.iterations);
    visit("sigmaBegin", t.sigmaBegin);
    visit("sigmaEnd", t.sigmaEnd);
    visit("costBegin", t.costBegin);
    visit("costEnd", t.costEnd);
    visit("avgInlierCost", t.avgInlierCost);
    visit("attempted", t.attempted);
    visit("found", t.found);
    visit("inlier", t.inlier);
    visit("attemptedFeature", t.attemptedFeature);
    visit("foundFeature", t.foundFeature);
    visit("inlierFeature", t.inlierFeature);
    visit("attemptedEdge", t.attemptedEdge);
    visit("foundEdge", t.foundEdge);
    visit("inlierEdge", t.inlierEdge);
};

}  // namespace

TargetStats_3d::TargetStats_3d() : curMappingRuntime(quietNaN()) {}

TargetStats_3d::TargetStats_3d(const std::string& name, int uniqueId)
    : TargetStats(name, uniqueId), curMappingRuntime(quietNaN()) {}

void TargetStats_3d::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    TargetStats::toCompositeData(members, cache);
    writeStored(*this, members, cache, k3dMembers);
}

void TargetStats_2d::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    TargetStats::toCompositeData(members, cache);
    writeStored(*this, members, cache, k2dMembers);
}

TargetStats_Hybrid::TargetStats_Hybrid()
    : curSigmaBegin(quietNaNf()),
      curSigmaEnd(quietNaNf()),
      curCostBegin(quietNaNf()),
      curCostEnd(quietNaNf()),
      curAvgInlierCost(quietNaNf()) {}

TargetStats_Hybrid::TargetStats_Hybrid(const std::string& name, int uniqueId) : TargetStats_Hybrid() {
    idString = name;
    uniqueID = uniqueId;
}

void TargetStats_Hybrid::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    TargetStats::toCompositeData(members, cache);
    writeStored(*this, members, cache, kHybridMembers);
}

}  // namespace ostrel::stats
