#include "vision/config/statistics/frame_data_entry.h"

#include "vision/config/statistics/stored_members.h"

namespace ostrel::stats {

namespace {

constexpr auto kReadBack = [](auto& f, auto&& visit) {
    visit("targets3d", f.targets3d);
    visit("targets2d", f.targets2d);
    visit("targetsHybrid", f.targetsHybrid);
    visit("recoStats", f.recoStats);
};

constexpr auto kStored = [](auto& f, auto&& visit) {
    visit("timeStamp", f.timeStamp);
    visit("totalProcessingTime", f.totalProcessingTime);
    kReadBack(f, visit);
};

}  // namespace

EventAdapterPtr FrameDataEntry::wrapMember(const std::string& name, SerializerCache& cache) {
    return adapterOf(*this, name, cache, kReadBack);
}

void FrameDataEntry::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    writeStored(*this, members, cache, kStored);
}

void FrameDataEntry::fromCompositeData(Variant::Members& members, SerializerCache& cache) {
    readStored(*this, members, cache, kReadBack);
}

}  // namespace ostrel::stats
