#include "sdk/plugins/falvin_ir_graphics_processing_plugin_module.h"

#include "sdk/plugins/falvin_ir_plugin.h"

namespace norvaso::universal_sdk {

FalvinIrGraphicsProcessingPluginModule::FalvinIrGraphicsProcessingPluginModule(
    FalvinIrPlugin& plugin)
    : plugin_(plugin) {}

void FalvinIrGraphicsProcessingPluginModule::prepareGraphicsProcessing(bool withContext) {
    if (withContext) prepareContext();
    plugin_.getInterface().startRender();
    if (withContext) revertContext();
}

void FalvinIrGraphicsProcessingPluginModule::executeGraphicsProcessing() {
    prepareContext();
    plugin_.getInterface().endRender();
    revertContext();
}

FalvinIrOpenGLGraphicsProcessingPluginModule::FalvinIrOpenGLGraphicsProcessingPluginModule(
    FalvinIrPlugin& plugin, sdk::RenderingAPI api)
    : FalvinIrGraphicsProcessingPluginModule(plugin) {
    auto made = gpu::Context::create(api == sdk::RenderingAPI::OpenGL_ES_3 ? gpu::GlesVersion::Gles3
                                                                          : gpu::GlesVersion::Gles2);
    if (made.isSuccess()) context_ = std::move(made.value);
}

FalvinIrOpenGLGraphicsProcessingPluginModule::~FalvinIrOpenGLGraphicsProcessingPluginModule() {
    bracket_.reset();
    context_.release();
}

void FalvinIrOpenGLGraphicsProcessingPluginModule::prepareContext() {
    if (!context_.valid()) return;
    bracket_.reset();
    bracket_.emplace(context_);
}

void FalvinIrOpenGLGraphicsProcessingPluginModule::revertContext() { bracket_.reset(); }

}  // namespace norvaso::universal_sdk
