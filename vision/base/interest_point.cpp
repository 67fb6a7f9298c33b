#include "vision/base/interest_point.h"

namespace ostrel {

namespace {

std::size_t byteCount(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

}  // namespace

FeaturePoint::FeaturePoint(int n) : descriptorSize(n), descriptor(byteCount(n), 0) {}

FeaturePoint::FeaturePoint(int n, const InterestPoint& point) : FeaturePoint(n) {
    coordsPixel = point.coordsPixel;
    level = point.level;
    size = point.size;
    angle = point.angle;
    response = point.response;
    class_id = point.class_id;
}

void FeaturePoint::create(int n) { descriptor.resize(byteCount(n), 0); }

}  // namespace ostrel
