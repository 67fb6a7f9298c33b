#pragma once

// The graphics context around the vision engine's render-time work. The plug-in makes one module
// for the rendering API in use: OpenGL ES 2 and 3 get a module with a context of its own, made
// current around the engine's work and the thread's previous context restored afterwards; Metal
// and Direct3D need no bracket here, and no API at all gets the base, which does nothing.
//
// Threads: the render thread only. A context bracket is per thread: prepareContext and
// revertContext pair up on one thread.

#include <optional>

#include "gpu/context.h"
#include "gpu/context_bracket.h"
#include "sdk/runtime/rendering_api.h"

namespace norvaso::universal_sdk {

class FalvinIrPlugin;

class FalvinIrGraphicsProcessingPluginModule {
public:
    // `plugin` owns the module and outlives it.
    explicit FalvinIrGraphicsProcessingPluginModule(FalvinIrPlugin& plugin);
    virtual ~FalvinIrGraphicsProcessingPluginModule() = default;
    FalvinIrGraphicsProcessingPluginModule(const FalvinIrGraphicsProcessingPluginModule&) = delete;
    FalvinIrGraphicsProcessingPluginModule& operator=(
        const FalvinIrGraphicsProcessingPluginModule&) = delete;

    // The engine's startRender; with `withContext` inside prepareContext/revertContext.
    virtual void prepareGraphicsProcessing(bool withContext);
    // The engine's endRender inside prepareContext/revertContext.
    virtual void executeGraphicsProcessing();
    virtual void prepareContext() {}
    virtual void revertContext() {}
    // False only for the base, made when no rendering API is known.
    virtual bool isImplemented() const { return false; }

protected:
    FalvinIrPlugin& plugin_;
};

class FalvinIrOpenGLGraphicsProcessingPluginModule : public FalvinIrGraphicsProcessingPluginModule {
public:
    // A context for OpenGL ES 3 when `api` is OpenGL_ES_3, else OpenGL ES 2, sharing nothing.
    // When the driver gives none (logged), the brackets do nothing.
    FalvinIrOpenGLGraphicsProcessingPluginModule(FalvinIrPlugin& plugin, sdk::RenderingAPI api);
    // Ends an open bracket (the thread's previous context current again), then releases the
    // context.
    ~FalvinIrOpenGLGraphicsProcessingPluginModule() override;

    // Remembers the thread's current context and makes the module's own current; a second call
    // before revertContext first restores what the first one found.
    void prepareContext() override;
    // Makes the remembered context current again; nothing when none is remembered.
    void revertContext() override;
    bool isImplemented() const override { return true; }

    // Empty (not valid) when the driver gave none.
    const gpu::Context& context() const { return context_; }

private:
    gpu::Context context_;
    std::optional<gpu::ContextBracket> bracket_;
};

class FalvinIrMetalGraphicsProcessingPluginModule : public FalvinIrGraphicsProcessingPluginModule {
public:
    using FalvinIrGraphicsProcessingPluginModule::FalvinIrGraphicsProcessingPluginModule;
    bool isImplemented() const override { return true; }
};

class FalvinIrD3DGraphicsProcessingPluginModule : public FalvinIrGraphicsProcessingPluginModule {
public:
    using FalvinIrGraphicsProcessingPluginModule::FalvinIrGraphicsProcessingPluginModule;
    bool isImplemented() const override { return true; }
};

}  // namespace norvaso::universal_sdk
