// Hostile bytes read as the stored records of the SLAM map (key frames with their records and
// levels, map points, measurements, tracking points, the covisibility graph and the map scales),
// by template and by events. A read may leave a record unchanged or load it, but the records
// must stay usable: the layers well formed and the handles' counters raised without overflow.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/layer_fuzzing.h"
#include "vision/base/free_image_test_user.h"
#include "vision/map/covisibility_graph.h"
#include "vision/map/key_frame.h"
#include "vision/map/map_point.h"
#include "vision/map/map_scales.h"
#include "vision/map/measurement.h"
#include "vision/map/tracking_point.h"

namespace {

using norvaso::fuzzing::checkLayer;
using norvaso::fuzzing::readBothWays;

void checkKeyFrame(const ostrel::KeyFrame& frame) {
    if (!frame.get()) return;
    for (const ostrel::Level& level : frame->levels) checkLayer(level.im);
    checkLayer(frame->descriptors);
}

void useGraph(const ostrel::CovisibilityGraph& graph) {
    ostrel::KeyFrame frame(nullptr);
    for (const auto& [pair, count] : graph.entries()) {
        frame.index = pair.first;
        graph.getCoVisibleKeyFrames(frame, 5);
        graph.getAllCoVisibleKeyFrames(frame, 2, 1);
        break;
    }
}

void useMapPoint(const ostrel::MapPoint& point) {
    if (!point.get()) return;
    ostrel::MapPoint copy = point;
    std::vector<std::vector<unsigned char>> descriptors = {point->descriptor, point->descriptor,
                                                           std::vector<unsigned char>(32, 1)};
    copy.updateDescriptor(descriptors);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A level's image is stored JPEG-encoded.
    static const ostrel::testing::FreeImageUser library;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    ostrel::KeyFrame frameByTemplate, frameByEvents;
    readBothWays(bytes, frameByTemplate, frameByEvents);
    checkKeyFrame(frameByTemplate);
    checkKeyFrame(frameByEvents);

    ostrel::KeyFrameData recordByTemplate, recordByEvents;
    readBothWays(bytes, recordByTemplate, recordByEvents);

    ostrel::MapPoint pointByTemplate, pointByEvents;
    readBothWays(bytes, pointByTemplate, pointByEvents);
    useMapPoint(pointByTemplate);
    useMapPoint(pointByEvents);

    ostrel::Measurement measurementByTemplate, measurementByEvents;
    readBothWays(bytes, measurementByTemplate, measurementByEvents);

    ostrel::TrackingPoint trackingByTemplate, trackingByEvents;
    readBothWays(bytes, trackingByTemplate, trackingByEvents);
    checkLayer(trackingByTemplate.gradientTemplate);
    checkLayer(trackingByEvents.gradientTemplate);

    ostrel::CovisibilityGraph graphByTemplate, graphByEvents;
    readBothWays(bytes, graphByTemplate, graphByEvents);
    useGraph(graphByTemplate);
    useGraph(graphByEvents);

    ostrel::MapScales scalesByTemplate, scalesByEvents;
    readBothWays(bytes, scalesByTemplate, scalesByEvents);
    return 0;
}
