#include "vision/config/statistics/point_cloud_evolution_entry.h"

#include "vision/config/statistics/stored_members.h"

namespace ostrel::stats {

namespace {

constexpr auto kKeyFrameMembers = [](auto& k, auto&& visit) {
    visit("index", k.index);
    visit("pose", k.pose);
    visit("fov", k.fov);
    visit("nMeasurements", k.nMeasurements);
    visit("reprojError", k.reprojError);
    visit("histogramLevel", k.histogramLevel);
    visit("projectionCenter", k.projectionCenter);
};

constexpr auto kAlignmentMembers = [](auto& a, auto&& visit) {
    visit("meanSE", a.meanSE);
    visit("maxSE", a.maxSE);
    visit("minSE", a.minSE);
    visit("stdDev", a.stdDev);
    visit("valid", a.valid);
};

constexpr auto kEntryMembers = [](auto& e, auto&& visit) {
    visit("frameSyncIndex", e.frameSyncIndex);
    visit("keyFrameStats", e.keyFrameStats);
    visit("histogramMeasurements", e.histogramMeasurements);
    visit("histogramReprojError", e.histogramReprojError);
    visit("numberOfPoints", e.numberOfPoints);
    visit("rmse", e.rmse);
    visit("planesStats", e.planesStats);
    visit("alignmentError", e.alignmentError);
    visit("runtime", e.runtime);
};

}  // namespace

EventAdapterPtr KeyFrameStat::wrapMember(const std::string& name, SerializerCache& cache) {
    return adapterOf(*this, name, cache, kKeyFrameMembers);
}

void KeyFrameStat::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    writeStored(*this, members, cache, kKeyFrameMembers);
}

void KeyFrameStat::fromCompositeData(Variant::Members& members, SerializerCache& cache) {
    readStored(*this, members, cache, kKeyFrameMembers);
}

EventAdapterPtr AlignmentErrorStat::wrapMember(const std::string& name, SerializerCache& cache) {
    return adapterOf(*this, name, cache, kAlignmentMembers);
}

void AlignmentErrorStat::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    writeStored(*this, members, cache, kAlignmentMembers);
}

void AlignmentErrorStat::fromCompositeData(Variant::Members& members, SerializerCache& cache) {
    readStored(*this, members, cache, kAlignmentMembers);
}

EventAdapterPtr PointCloudEvolutionEntry::wrapMember(const std::string& name, SerializerCache& cache) {
    return adapterOf(*this, name, cache, kEntryMembers);
}

void PointCloudEvolutionEntry::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    writeStored(*this, members, cache, kEntryMembers);
}

void PointCloudEvolutionEntry::fromCompositeData(Variant::Members& members, SerializerCache& cache) {
    readStored(*this, members, cache, kEntryMembers);
}

}  // namespace ostrel::stats
