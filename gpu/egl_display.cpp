#include "gpu/egl_display.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace norvaso::gpu::detail {
namespace {

// True when the space-separated extension list `list` names `extension` exactly.
bool hasExtension(const char* list, const char* extension) {
    if (list == nullptr) return false;
    const std::size_t length = std::strlen(extension);
    for (const char* at = std::strstr(list, extension); at != nullptr;
         at = std::strstr(at + 1, extension)) {
        const bool startsWord = at == list || at[-1] == ' ';
        const bool endsWord = at[length] == '\0' || at[length] == ' ';
        if (startsWord && endsWord) return true;
    }
    return false;
}

const char* eglErrorName(EGLint error) {
    switch (error) {
        case EGL_SUCCESS:
            return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED:
            return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS:
            return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC:
            return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE:
            return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG:
            return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT:
            return "EGL_BAD_CONTEXT";
        case EGL_BAD_CURRENT_SURFACE:
            return "EGL_BAD_CURRENT_SURFACE";
        case EGL_BAD_DISPLAY:
            return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH:
            return "EGL_BAD_MATCH";
        case EGL_BAD_NATIVE_PIXMAP:
            return "EGL_BAD_NATIVE_PIXMAP";
        case EGL_BAD_NATIVE_WINDOW:
            return "EGL_BAD_NATIVE_WINDOW";
        case EGL_BAD_PARAMETER:
            return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE:
            return "EGL_BAD_SURFACE";
        case EGL_CONTEXT_LOST:
            return "EGL_CONTEXT_LOST";
        default:
            return "unknown EGL error";
    }
}

// Mesa unloads its driver when the display is terminated, and a few of the blocks the driver's
// globals hold are never freed: with the globals gone, leak checkers report them at exit though
// nothing was lost. A reference to the driver that is never dropped keeps it, and so what its
// globals reach, until the process ends.
void keepDriverLoaded() {
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            const std::string_view name = info->dlpi_name;
            if (name.ends_with("_dri.so") || name.find("libgallium") != std::string_view::npos) {
                static_cast<std::vector<std::string>*>(found)->emplace_back(name);
            }
            return 0;
        },
        &drivers);
    for (const std::string& driver : drivers)
        dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

std::string eglErrorText(EGLint error) {
    char text[64];
    std::snprintf(text, sizeof text, "0x%04X (%s)", static_cast<unsigned>(error),
                  eglErrorName(error));
    return text;
}

const EglDisplay& EglDisplay::instance() {
    // Destroyed by the exit handlers the runtime registers for statics, which run before the
    // EGL library's own destructors: the display is terminated while EGL still works.
    static EglDisplay display;
    return display;
}

EglDisplay::EglDisplay() {
    if (!open()) return;
    configGles2_ = chooseConfig(EGL_OPENGL_ES2_BIT, "OpenGL ES 2", configFailureGles2_);
    configGles3_ = chooseConfig(EGL_OPENGL_ES3_BIT, "OpenGL ES 3", configFailureGles3_);
}

EglDisplay::~EglDisplay() {
    if (display_ == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(display_);
    eglReleaseThread();
}

bool EglDisplay::open() {
    // Client extensions are listed for EGL_NO_DISPLAY; without the platform there is nothing
    // to open, and the message says which package brings it.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        failure_ =
            "EGL: the surfaceless platform (EGL_MESA_platform_surfaceless) is missing; "
            "Mesa's EGL (libegl-mesa0) provides it";
        return false;
    }
    EGLDisplay display =
        eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        failure_ = "EGL: no display on the surfaceless platform: " + eglErrorText(eglGetError());
        return false;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
        failure_ =
            "EGL: the surfaceless display does not initialise: " + eglErrorText(eglGetError()) +
            "; Mesa's drivers (libgl1-mesa-dri) provide llvmpipe";
        return false;
    }
    const char* missing = nullptr;
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (major < 1 || (major == 1 && minor < 5)) {
        missing = "EGL 1.5 (fence syncs)";
    } else if (!hasExtension(extensions, "EGL_KHR_surfaceless_context")) {
        missing = "EGL_KHR_surfaceless_context (contexts without a surface)";
    } else if (!hasExtension(extensions, "EGL_KHR_create_context")) {
        missing = "EGL_KHR_create_context (OpenGL ES 3 contexts)";
    }
    if (missing != nullptr) {
        failure_ = std::string("EGL: the surfaceless display lacks ") + missing;
        eglTerminate(display);
        return false;
    }
    keepDriverLoaded();
    display_ = display;
    return true;
}

EGLConfig EglDisplay::chooseConfig(EGLint renderableBit, const char* api,
                                   std::string& failure) const {
    // Any surface type: contexts draw into framebuffer objects only.
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, renderableBit, EGL_SURFACE_TYPE,
                                 EGL_DONT_CARE, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(display_, attributes, &config, 1, &count) != EGL_TRUE || count < 1) {
        failure = std::string("EGL: the surfaceless display offers no ") + api + " configuration";
        return nullptr;
    }
    return config;
}

}  // namespace norvaso::gpu::detail
