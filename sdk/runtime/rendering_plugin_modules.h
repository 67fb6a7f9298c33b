#pragma once

#include "sdk/runtime/plugin_module.h"
#include "sdk/runtime/rendering_objects.h"
#include "sdk/runtime/tracking_declarations.h"

namespace norvaso::sdk {

// Modules through which a plug-in draws into the platform's frame. Each frame the rendering
// system calls prepareRender on every module of its interface, then render on every one.
class OpenGLESRenderingPluginModule : public PluginModule {
public:
    virtual void prepareRender(universal_sdk::RenderableCameraFrameBucketInternal& frames) = 0;
    virtual void render(universal_sdk::RenderableCameraFrameBucketInternal& frames) = 0;
};

class MetalRenderingPluginModule : public PluginModule {
public:
    virtual void prepareRender(const MetalRenderingObjects& objects,
                               universal_sdk::RenderableCameraFrameBucketInternal& frames) = 0;
    virtual void render(const MetalRenderingObjects& objects,
                        universal_sdk::RenderableCameraFrameBucketInternal& frames) = 0;
};

}  // namespace norvaso::sdk
