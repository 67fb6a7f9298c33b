#include "vision/config/statistics/target_stats.h"

#include "vision/config/statistics/stored_members.h"

namespace ostrel::stats {

namespace {

constexpr auto kReadBack = [](auto& t, auto&& visit) {
    visit("idString", t.idString);
    visit("uniqueID", t.uniqueID);
    visit("physHeight", t.physHeight);
};

constexpr auto kStored = [](auto& t, auto&& visit) {
    kReadBack(t, visit);
    visit("valid", t.valid);
    visit("trackingQuality", t.trackingQuality);
    visit("pose", t.pose);
    visit("trackerRuntime", t.trackerRuntime);
};

}  // namespace

TargetStats::TargetStats() : curPose(unsetPose()), curTrackerRuntime(quietNaN()) {}

TargetStats::TargetStats(const std::string& name, int uniqueId) : TargetStats() {
    idString = name;
    uniqueID = uniqueId;
}

EventAdapterPtr TargetStats::wrapMember(const std::string& name, SerializerCache& cache) {
    return adapterOf(*this, name, cache, kReadBack);
}

void TargetStats::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    writeStored(*this, members, cache, kStored);
}

void TargetStats::fromCompositeData(Variant::Members& members, SerializerCache& cache) {
    readStored(*this, members, cache, kReadBack);
}

}  // namespace ostrel::stats
