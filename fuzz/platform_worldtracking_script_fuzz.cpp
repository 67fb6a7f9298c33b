// World-tracking session scripts: any bytes either give a clear error naming a line, or a
// script whose every number is finite, whose times never run backwards and whose frames a
// session can play with hit tests that answer only finite transforms.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/shims/worldtracking/world_tracking.h"

namespace wt = norvaso::worldtracking;

namespace {

void requireFinite(const wt::Matrix4f& m) {
    for (const float v : m)
        if (!std::isfinite(v)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = wt::SessionScript::parse(text);
    if (!parsed.isSuccess()) {
        if (parsed.status.error.getMessage().find("line ") == std::string::npos) std::abort();
        return 0;
    }
    wt::SessionScript& script = parsed.value;
    // Nothing is read from outside: a named video is not opened here.
    script.videoPath.clear();
    if (script.width * script.height > 256 * 256) script.width = script.height = 0;
    double last = -INFINITY;
    for (const auto& frame : script.frames) {
        if (!std::isfinite(frame.time) || frame.time < last) std::abort();
        last = frame.time;
        requireFinite(frame.transform);
    }
    wt::setCurrentScript(std::make_shared<wt::SessionScript>(script));
    {
        wt::ARSession session;
        session.runWithConfiguration(wt::ARWorldTrackingConfiguration());
        for (int i = 0; i < 4 && session.step(); ++i) {
            const auto frame = session.currentFrame();
            if (!frame) continue;
            for (const auto& hit : frame->hitTest(0.5, 0.5, wt::ARHitTestResultTypeExistingPlaneUsingExtent |
                                                                 wt::ARHitTestResultTypeFeaturePoint)) {
                if (!std::isfinite(hit.distance)) std::abort();
            }
        }
    }
    wt::setCurrentScript(nullptr);
    return 0;
}
