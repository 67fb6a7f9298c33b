#include "vision/config/statistics/plane_stats.h"

#include "vision/config/statistics/stored_members.h"

namespace ostrel::stats {

namespace {

constexpr auto kPlaneMembers = [](auto& p, auto&& visit) {
    visit("center", p.center);
    visit("axisX", p.axisX);
    visit("axisY", p.axisY);
    visit("axisZ", p.axisZ);
    visit("extensionX", p.extensionX);
    visit("extensionY", p.extensionY);
    visit("points", p.points);
    visit("hullPoints", p.hullPoints);
    visit("hullPointsUVs", p.hullPointsUVs);
    visit("id", p.id);
    visit("type", p.type);
    visit("confidence", p.confidence);
    visit("distMaxVert", p.distMaxVert);
    visit("distMaxHoriz", p.distMaxHoriz);
    visit("distMeanInliers", p.distMeanInliers);
};

constexpr auto kPlanesMembers = [](auto& s, auto&& visit) {
    visit("sceneTitle", s.sceneTitle);
    visit("groundTruth", s.groundTruth);
    visit("planes", s.planes);
    visit("planesGroundTruth", s.planesGroundTruth);
    visit("gravity", s.gravity);
    visit("knnDistMean", s.knnDistMean);
    visit("inlierRatio", s.inlierRatio);
    visit("distMeanInliers", s.distMeanInliers);
    visit("groundTruthDist", s.groundTruthDist);
    visit("groundTruthCoverage", s.groundTruthCoverage);
    visit("groundTruthDistThresh", s.groundTruthDistThresh);
    visit("groundTruthCoverageThresh", s.groundTruthCoverageThresh);
    visit("groundTruthInlierRatio", s.groundTruthInlierRatio);
    visit("time", s.time);
    visit("timeThresh", s.timeThresh);
    visit("testValid", s.testValid);
    visit("cntPointsValid", s.cntPointsValid);
    visit("cntPointsInitialized", s.cntPointsInitialized);
    visit("cntPointsValidParallax", s.cntPointsValidParallax);
    visit("cntPointsValidMeasurements", s.cntPointsValidMeasurements);
    visit("cntPointsValidInBB", s.cntPointsValidInBB);
    visit("cntPointsTotal", s.cntPointsTotal);
    visit("cntPlaneIds", s.cntPlaneIds);
    visit("frameNbr", s.frameNbr);
};

}  // namespace

EventAdapterPtr PlaneStat::wrapMember(const std::string& name, SerializerCache& cache) {
    return adapterOf(*this, name, cache, kPlaneMembers);
}

void PlaneStat::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    writeStored(*this, members, cache, kPlaneMembers);
}

void PlaneStat::fromCompositeData(Variant::Members& members, SerializerCache& cache) {
    readStored(*this, members, cache, kPlaneMembers);
}

EventAdapterPtr PlanesStat::wrapMember(const std::string& name, SerializerCache& cache) {
    return adapterOf(*this, name, cache, kPlanesMembers);
}

void PlanesStat::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    writeStored(*this, members, cache, kPlanesMembers);
}

void PlanesStat::fromCompositeData(Variant::Members& members, SerializerCache& cache) {
    readStored(*this, members, cache, kPlanesMembers);
}

}  // namespace ostrel::stats
