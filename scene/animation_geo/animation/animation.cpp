#include "scene/animation_geo/animation/animation.h"

namespace norvaso::sdk_core {
namespace {

std::string flagLine(const char* name, bool active) {
    return std::string(" - ") + name + ": " + (active ? "active" : "inactive") + "<br/>\n";
}

}  // namespace

int64_t wholeMilliseconds(double value) {
    if (!(value == value)) return 0;
    if (value >= 9.2e18) return INT64_MAX;
    if (value <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(value);
}

std::string Animation::printObject() {
    return flagLine("onStart", onStartTriggerActive_) + flagLine("onFinish", onFinishTriggerActive_);
}

}  // namespace norvaso::sdk_core
