#include "vision/config/statistics/ref_info_entry.h"

#include "vision/config/statistics/stored_members.h"

namespace ostrel::stats {

namespace {

constexpr auto k2dMembers = [](auto& r, auto&& visit) {
    visit("targetWidth", r.targetWidth);
    visit("targetHeight", r.targetHeight);
    visit("entryType", r.entryType);
    visit("points", r.points);
};

constexpr auto k3dMembers = [](auto& r, auto&& visit) {
    visit("nbOfKeyFrames", r.nbOfKeyFrames);
    visit("nbOfPoints", r.nbOfPoints);
};

constexpr auto kEntryMembers = [](auto& r, auto&& visit) {
    visit("idString", r.idString);
    visit("refInfo_2d", r.refInfo_2d);
    visit("refInfo_3d", r.refInfo_3d);
};

}  // namespace

EventAdapterPtr RefInfoEntry_2d::wrapMember(const std::string& name, SerializerCache& cache) {
    return adapterOf(*this, name, cache, k2dMembers);
}

void RefInfoEntry_2d::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    writeStored(*this, members, cache, k2dMembers);
}

void RefInfoEntry_2d::fromCompositeData(Variant::Members& members, SerializerCache& cache) {
    readStored(*this, members, cache, k2dMembers);
}

EventAdapterPtr RefInfoEntry_3d::wrapMember(const std::string& name, SerializerCache& cache) {
    return adapterOf(*this, name, cache, k3dMembers);
}

void RefInfoEntry_3d::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    writeStored(*this, members, cache, k3dMembers);
}

void RefInfoEntry_3d::fromCompositeData(Variant::Members& members, SerializerCache& cache) {
    readStored(*this, members, cache, k3dMembers);
}

EventAdapterPtr RefInfoEntry::wrapMember(const std::string& name, SerializerCache& cache) {
    return adapterOf(*this, name, cache, kEntryMembers);
}

void RefInfoEntry::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    writeStored(*this, members, cache, kEntryMembers);
}

void RefInfoEntry::fromCompositeData(Variant::Members& members, SerializerCache& cache) {
    readStored(*this, members, cache, kEntryMembers);
}

}  // namespace ostrel::stats
