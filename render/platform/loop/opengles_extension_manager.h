#pragma once

#include <string>
#include <vector>

// Names of OpenGL ES extensions the platform layer asks about.
inline constexpr char kNVOpenGLESExtension_MSAA[] = "GL_APPLE_framebuffer_multisample";
inline constexpr char kNVOpenGLESExtension_DiscardFramebuffer[] = "GL_EXT_discard_framebuffer";
inline constexpr char kNVOpenGLESExtension_OneComponentTextureFormat[] = "GL_EXT_texture_rg";

// Reads the extension list of the current OpenGL ES context once and answers queries from it.
//
// Threads: one thread at a time, with the context current on the first query.
class NVOpenGLESExtensionManager {
  public:
    bool isOpenGLESExtensionAvailable(const std::string& name);
    // Reads GL_EXTENSIONS of the current context into the list (split at single spaces).
    void readOpenGLESExtensions();

    bool hasReadOpenGLCapabilities() const { return hasReadOpenGLCapabilities_; }
    void setHasReadOpenGLCapabilities(bool value) { hasReadOpenGLCapabilities_ = value; }
    const std::vector<std::string>& openGLESExtension() const { return openGLESExtension_; }
    void setOpenGLESExtension(std::vector<std::string> extensions) {
        openGLESExtension_ = std::move(extensions);
    }

  private:
    bool hasReadOpenGLCapabilities_ = false;
    std::vector<std::string> openGLESExtension_;
};
