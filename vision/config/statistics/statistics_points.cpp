#include "vision/config/statistics/statistics_points.h"

#include "vision/config/statistics/stored_members.h"

namespace ostrel::stats {

namespace {

constexpr auto kPoint3dMembers = [](auto& p, auto&& visit) {
    visit("x", p.x);
    visit("y", p.y);
    visit("z", p.z);
};

constexpr auto kPoint2dMembers = [](auto& p, auto&& visit) {
    visit("x", p.x);
    visit("y", p.y);
    visit("level", p.level);
};

}  // namespace

EventAdapterPtr Point_3d::wrapMember(const std::string& name, SerializerCache& cache) {
    return adapterOf(*this, name, cache, kPoint3dMembers);
}

void Point_3d::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    writeStored(*this, members, cache, kPoint3dMembers);
}

void Point_3d::fromCompositeData(Variant::Members& members, SerializerCache& cache) {
    readStored(*this, members, cache, kPoint3dMembers);
}

EventAdapterPtr Point_2d::wrapMember(const std::string& name, SerializerCache& cache) {
    return adapterOf(*this, name, cache, kPoint2dMembers);
}

void Point_2d::toCompositeData(Variant::Members& members, SerializerCache& cache) const {
    writeStored(*this, members, cache, kPoint2dMembers);
}

void Point_2d::fromCompositeData(Variant::Members& members, SerializerCache& cache) {
    readStored(*this, members, cache, kPoint2dMembers);
}

}  // namespace ostrel::stats
