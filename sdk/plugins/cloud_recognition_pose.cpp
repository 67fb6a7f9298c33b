#include "sdk/plugins/cloud_recognition_pose.h"

#include <cmath>
#include <limits>

#include <json/value.h>

#include "sdk/runtime/json_text.h"

namespace norvaso::universal_sdk {
namespace {

// A JSON number that converts to a finite float: the conversion of anything larger is
// undefined.
bool fitsFloat(const Json::Value& element) {
    if (!element.isNumeric()) return false;
    const double value = element.asDouble();
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
}

}  // namespace

Pose::Pose(const std::string& text) { read(text); }

Pose::Reading Pose::read(const std::string& text) {
    Json::Value root;
    if (!parseJsonText(text, root) || !root.isArray() || root.size() != kElementCount)
        return Reading::Refused;
    for (const Json::Value& element : root)
        if (!fitsFloat(element)) return Reading::Malformed;
    for (Json::ArrayIndex i = 0; i < kElementCount; ++i)
        elements_[i] = root[i].asFloat();
    return Reading::Read;
}

}  // namespace norvaso::universal_sdk
