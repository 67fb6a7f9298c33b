// Hostile bytes read as a stored SLAM map (with its relationship, forest, edge model, mesh and
// neural object model) by template and by events, and as a map's content summary. A read may
// refuse the map or load it; a loaded (good) map is then walked by every query, changed by the
// writer operations and written again, so that whatever a load accepted is safe to use.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/layer_fuzzing.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/free_image_test_user.h"
#include "vision/map/container/map.h"
#include "vision/objecttracking/edge_model.h"

namespace {

using norvaso::fuzzing::readBothWays;

void use(ostrel::Map& map) {
    if (!map.good) return;
    const std::vector<ostrel::KeyFrame> frames = map.keyFrames;
    if (!frames.empty()) {
        map.getClosestKeyFrames(frames.front().getCamFromWorld(), 3);
        map.getCoVisibleKeyFrames(frames.front(), 5, true);
        map.getAllCoVisibleKeyFrames(frames.front(), 2, 1);
    }
    map.getMapScaleWithoutOutliers();
    std::vector<ostrel::PointXYZ> cloud;
    map.getPointsXYZ(cloud);
    map.getContentInfo();
    ostrel::MeshRenderingData rendering;
    map.getMeshRenderingData(rendering);
    auto feature = std::make_shared<ostrel::FeaturePoint>(32);
    map.matchAgainstMapPoints({feature}, 0.8f, 100);

    std::ostringstream out;
    ostrel::BinaryOutputStream(out) << map;

    map.applyGlobalScaleToMap(0.5);
    if (!frames.empty()) map.removeKeyFrame(frames.front(), 1);
    std::vector<ostrel::MapPoint> bad = map.points;
    map.removeBadPoints(bad);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Key frame levels are stored JPEG-encoded.
    static const ostrel::testing::FreeImageUser library;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    ostrel::Map byTemplate, byEvents;
    readBothWays(bytes, byTemplate, byEvents);
    use(byTemplate);
    use(byEvents);

    ostrel::MapContentInfo infoByTemplate, infoByEvents;
    readBothWays(bytes, infoByTemplate, infoByEvents);
    return 0;
}
