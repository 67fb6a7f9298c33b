#include "vision/config/statistics/recognition_stats.h"

#include "vision/config/statistics/stored_members.h"

namespace ostrel::stats {

namespace {

constexpr auto kSeries = [](auto& r, auto&& visit) {
    visit("recoRunTime", r.recoRunTime);
    visit("matches", r.matches);
    visit("inlierRatio", r.inlierRatio);
    visit("matchesRatio", r.matchesRatio);
    visit("valid", r.valid);
    visit("pose", r.pose);
};

constexpr auto kStored = [](auto& r, auto&& visit) {
    kSeries(r, visit);
    visit("targetName", r.targetName);
};

}  // namespace

RecognitionStats::RecognitionStats()
    : curInlierRatio(quietNaN()), curMatchesRatio(quietNaN()), curPose(unsetPose()) {}

EventAdapterPtr RecognitionStats::wrapMember(const std::string& name, SerializerCache& cache) {
    return adapterOf(*this, name, cache, kSeries);
}

void RecognitionStats::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    writeStored(*this, members, cache, kStored);
}

void RecognitionStats::fromCompositeData(Variant::Members& members, SerializerCache& cache) {
    readStored(*this, members, cache, kStored);
}

}  // namespace ostrel::stats
