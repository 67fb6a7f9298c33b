// Hostile bytes read as the template trackers' stored records: a texture tracking point and a
// layer of three-float elements, each by template and by events. A read may leave a record
// unchanged or load it, but the layers must stay well formed and the point usable.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/layer_fuzzing.h"
#include "vision/objecttracking/texture_tracking_point.h"

namespace {

using norvaso::fuzzing::checkLayer;
using norvaso::fuzzing::readBothWays;

void usePoint(const ostrel::TextureTrackingPoint& point) {
    checkLayer(point.gradientTemplate);
    // What the template term computes from a point: nothing here may trap on any stored value.
    volatile float sink = point.specularFactor * point.invVariance + point.gradProjected[0] * point.pointNormal[2] +
                          static_cast<float>(point.pixValue);
    (void)sink;
    ostrel::TextureTrackingPoint copy = point;
    copy = point;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    ostrel::TextureTrackingPoint pointByTemplate, pointByEvents;
    readBothWays(bytes, pointByTemplate, pointByEvents);
    usePoint(pointByTemplate);
    usePoint(pointByEvents);

    ostrel::Layer<TooN::Vector<3, float>> layerByTemplate, layerByEvents;
    readBothWays(bytes, layerByTemplate, layerByEvents);
    checkLayer(layerByTemplate);
    checkLayer(layerByEvents);
    return 0;
}
