#pragma once

// Private to the GPU layer: the only header besides the layer's sources that includes EGL.

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string>

namespace norvaso::gpu::detail {

// The process's one EGL display, on Mesa's surfaceless platform: no window system, no surface;
// contexts draw only into framebuffer objects. Initialised by the first call of instance() (on
// whatever thread makes it), terminated when the process exits. Every operation is safe from
// any thread.
class EglDisplay {
  public:
    // The display, or the reason there is none (usable() false, failure() says what is missing).
    static const EglDisplay& instance();

    bool usable() const { return display_ != EGL_NO_DISPLAY; }
    const std::string& failure() const { return failure_; }

    EGLDisplay display() const { return display_; }
    // A configuration that renders OpenGL ES 2 (version 2) or 3 (version 3); null when the
    // display has none, with the reason in configFailure().
    EGLConfig config(int clientVersion) const {
        return clientVersion >= 3 ? configGles3_ : configGles2_;
    }
    const std::string& configFailure(int clientVersion) const {
        return clientVersion >= 3 ? configFailureGles3_ : configFailureGles2_;
    }

    ~EglDisplay();
    EglDisplay(const EglDisplay&) = delete;
    EglDisplay& operator=(const EglDisplay&) = delete;

  private:
    EglDisplay();
    bool open();
    EGLConfig chooseConfig(EGLint renderableBit, const char* api, std::string& failure) const;

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig configGles2_ = nullptr;
    EGLConfig configGles3_ = nullptr;
    std::string failure_;
    std::string configFailureGles2_;
    std::string configFailureGles3_;
};

// "0x3001 (EGL_NOT_INITIALIZED)" for the calling thread's last EGL error.
std::string eglErrorText(EGLint error);

}  // namespace norvaso::gpu::detail
