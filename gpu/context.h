#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sdk/foundation/error.h"

namespace norvaso::gpu {

namespace detail {
class ContextCore;
}

// The OpenGL ES API a context is asked for. The driver may give a later version that keeps
// the asked one's behaviour (Mesa answers every request with its newest, 3.2 on llvmpipe):
// ContextInfo tells both.
enum class GlesVersion : int {
    Gles2 = 2,
    Gles3 = 3,
};

// What the driver made of a context request, read once when the context is made.
struct ContextInfo {
    GlesVersion requested = GlesVersion::Gles3;
    // The client API version EGL made the context for (2 or 3).
    int clientVersion = 0;
    // The version GL_VERSION reports ("OpenGL ES 3.2 Mesa ..." gives 3 and 2).
    int majorVersion = 0;
    int minorVersion = 0;
    std::string version;                 // GL_VERSION
    std::string renderer;                // GL_RENDERER
    std::string shadingLanguageVersion;  // GL_SHADING_LANGUAGE_VERSION
    int maxTextureSize = 0;              // GL_MAX_TEXTURE_SIZE
    int maxRenderbufferSize = 0;         // GL_MAX_RENDERBUFFER_SIZE
    // The driver writes rows of a read back in reverse order on request
    // (GL_ANGLE_pack_reverse_row_order), which spares the layer a second copy.
    bool reverseRowReadBack = false;
};

// How the GL objects of a context were deleted (see GlObject).
struct ObjectCounts {
    std::uint64_t deletedAtOnce = 0;  // deleted on a thread where their context was current
    std::uint64_t handedBack = 0;     // handed back from a thread where it was not
    std::uint64_t deletedLater = 0;   // handed back, then deleted on their context
};

// An OpenGL ES context on the process's surfaceless EGL display. It draws only into
// framebuffer objects (OffscreenTarget) and is made current through a ContextBracket; code above
// the layer never sees EGL.
//
// Threads. A context may be created, made current and released on any thread, but it is current
// on one thread at a time: a bracket on a second thread fails with ContextBusy while the first
// holds it. GL objects belong to the context that made them. Their owners may be destroyed on
// any thread (GlObject): objects whose context is not current there are handed back and
// deleted the next time a bracket makes the context current, or by deleteHandedBackObjects(),
// or when the context is released. objectCounts() may be read from any thread.
class Context {
  public:
    // No context: every operation on it fails or does nothing.
    Context();
    // Makes a context for `version` (OpenGL ES 3: 3.2 where the driver has it, else 3.1 or 3.0)
    // that shares textures, buffers, renderbuffers, shaders and programs with `shareWith` when
    // given. Briefly current on the calling thread to read its ContextInfo; the thread's previous
    // context is current again on return. Fails with NoDisplay, NoConfig or ContextCreation.
    static sdk::CallValue<Context> create(GlesVersion version, const Context* shareWith = nullptr);

    // Releases the context (see release()).
    ~Context();
    Context(Context&& other) noexcept;
    Context& operator=(Context&& other) noexcept;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Deletes the objects handed back to the context and destroys it. Call it on the thread
    // where the context is current, or where no thread has it current; released while current
    // on the calling thread, the context stays usable there until the bracket that holds it
    // ends. Idempotent; info() and objectCounts() stay readable.
    void release();

    // False when empty, moved from or released.
    bool valid() const;
    const ContextInfo& info() const;
    ObjectCounts objectCounts() const;
    // True when the context is current on the calling thread.
    bool isCurrent() const;
    // Deletes the objects handed back since the context was last current; returns how many.
    // The context must be current on the calling thread (otherwise nothing is deleted and 0
    // returned): for a thread that keeps its context current for a long time, such as a render
    // loop that calls it at the start of each frame.
    std::size_t deleteHandedBackObjects();

  private:
    friend class ContextBracket;
    explicit Context(std::shared_ptr<detail::ContextCore> core);

    std::shared_ptr<detail::ContextCore> core_;
};

// True when a context of the layer is current on the calling thread: for code that draws on
// its caller's context and must not make GL objects without one (see GlObject).
bool layerContextIsCurrent();

}  // namespace norvaso::gpu
