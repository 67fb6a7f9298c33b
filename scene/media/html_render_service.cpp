#include "scene/media/html_render_service.h"

#include <algorithm>

#include "platform/shims/pvrt/pvrt_math.h"
#include "scene/core/callback_interface.h"
#include "sdk/runtime/service_identifier.h"

namespace norvaso::sdk_core {

HtmlRenderService::HtmlRenderService(universal_sdk::ServiceManager& manager,
                                     const CallbackInterface& callbacks)
    : Service(universal_sdk::ServiceIdentifier::HtmlRenderer, false, false, manager),
      callbacks_(callbacks) {}

void HtmlRenderService::update(int64_t id, const float* modelViewProjection, float distance,
                               float opacity) {
    HtmlRenderData& data = frames_[current_][id];
    if (modelViewProjection != nullptr) {
        std::copy(modelViewProjection, modelViewProjection + 16, data.transformation.begin());
    }
    data.distance = distance;
    data.opacity = opacity;
}

bool HtmlRenderService::doPause() {
    endRender();
    return true;
}

void HtmlRenderService::endRender() {
    // Both lists are made and the maps settled before the first call out: each call releases
    // the engine lock, and the frame map must not be walked while another thread may draw.
    FrameMap& current = frames_[current_];
    FrameMap& previous = frames_[1 - current_];
    std::vector<int64_t> hides;
    std::vector<std::pair<int64_t, HtmlRenderData>> shows;
    hides.swap(hides_);
    shows.swap(shows_);
    hides.clear();
    shows.clear();
    auto drawn = current.begin();
    for (const auto& [id, data] : previous) {
        while (drawn != current.end() && drawn->first < id) ++drawn;
        if (drawn == current.end() || drawn->first != id) hides.push_back(id);
    }
    shows.assign(current.begin(), current.end());
    previous.clear();
    current_ = 1 - current_;

    for (const int64_t id : hides) {
        callbacks_.CallHtmlRendererSetHidden(static_cast<long>(id));
    }
    for (const auto& [id, data] : shows) {
        callbacks_.CallUpdateHtmlRendererTransformation(static_cast<long>(id),
                                                        PVRTMat4(data.transformation.data()),
                                                        data.distance, data.opacity);
    }
    // Kept for the next frame unless a nested end of frame took them meanwhile.
    if (hides_.capacity() < hides.capacity()) hides_.swap(hides);
    if (shows_.capacity() < shows.capacity()) shows_.swap(shows);
}

}  // namespace norvaso::sdk_core
