#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "render/scene/overlays/html_render_receiver.h"
#include "sdk/runtime/service.h"

namespace norvaso::sdk_core {

class CallbackInterface;

// Places the platform's page renderers of the HTML drawables: while a frame is drawn the
// renderer reports each HTML drawable it shows (update); at the end of the frame every shown
// renderer gets its transformation and the renderers shown in the previous frame but not in
// this one are hidden. Pausing the service hides them all.
//
// Threads: update and endRender run with the engine lock held (frame loop, pause); the maps are
// touched only then. The platform calls release the lock, so endRender settles its maps first.
class HtmlRenderService : public universal_sdk::Service, public HtmlRenderReceiver {
public:
    struct HtmlRenderData {
        std::array<float, 16> transformation{};
        float distance = 0.0f;
        float opacity = 0.0f;
    };
    using FrameMap = std::map<int64_t, HtmlRenderData>;

    HtmlRenderService(universal_sdk::ServiceManager& manager, const CallbackInterface& callbacks);

    using universal_sdk::Service::update;
    // Records the drawable's place in the current frame; a second report replaces the first.
    void update(int64_t id, const float* modelViewProjection, float distance,
                float opacity) override;
    void endRender() override;

    const FrameMap& currentFrame() const { return frames_[current_]; }
    const FrameMap& previousFrame() const { return frames_[1 - current_]; }

protected:
    void doInit() override { didInit(); }
    void doInitialized() override {}
    bool doResume() override { return true; }
    bool doPause() override;
    void doSuspend() override {}

private:
    FrameMap frames_[2];
    int current_ = 0;
    const CallbackInterface& callbacks_;
    // The calls of one end of frame, kept to spare allocations per frame.
    std::vector<int64_t> hides_;
    std::vector<std::pair<int64_t, HtmlRenderData>> shows_;
};

}  // namespace norvaso::sdk_core
