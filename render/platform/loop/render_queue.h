#pragma once

#include <memory>

#include "platform/shims/dispatch/dispatch.h"

// The identifier of the serial queue every frame runs on.
inline constexpr char NVGCDQueueIdentifier_RenderQueueIdentifier[] = "com.norvaso.sdk.render_queue";

// The render queue as the rendering systems make it: serial, user-interactive.
inline std::shared_ptr<norvaso::dispatch::Queue> NVCreateRenderQueue() {
    return norvaso::dispatch::Queue::createSerial(NVGCDQueueIdentifier_RenderQueueIdentifier,
                                                  norvaso::dispatch::QualityOfService::UserInteractive);
}
