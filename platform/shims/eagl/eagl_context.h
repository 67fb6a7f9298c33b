#pragma once

#include <GLES3/gl3.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "gpu/context.h"
#include "platform/shims/quartzcore/layer.h"

namespace norvaso::eagl {

enum class EAGLRenderingAPI : int {
    OpenGLES1 = 1,
    OpenGLES2 = 2,
    OpenGLES3 = 3,
};

// The highest API the "device" offers (3 by default); a request above it makes no context.
void setHighestRenderingAPI(EAGLRenderingAPI api);
EAGLRenderingAPI highestRenderingAPI();

class EAGLContext;

// The contexts that share textures, buffers, renderbuffers and programs.
//
// Threads: any.
class EAGLSharegroup {
  public:
    EAGLSharegroup() = default;
    EAGLSharegroup(const EAGLSharegroup&) = delete;
    EAGLSharegroup& operator=(const EAGLSharegroup&) = delete;

  private:
    friend class EAGLContext;
    std::mutex mutex_;
    std::vector<std::weak_ptr<EAGLContext>> members_;
};

// An OpenGL ES context of the off-screen GPU layer as the platform's EAGL offers it: one
// current context per thread, set and kept until changed (the thread holds it), renderbuffer
// storage taken from a layer, and a present that hands the renderbuffer to its layer.
//
// Threads: a context is current on one thread at a time; making it current on a second thread
// while the first holds it fails. Blocks of dispatch queues start and end with no context
// current on their thread (the stand-in clears it after each block), since queued blocks have no
// thread of their own.
class EAGLContext : public std::enable_shared_from_this<EAGLContext> {
  public:
    // A context in a new share group; null when the API is not offered or the GPU layer fails.
    static std::shared_ptr<EAGLContext> create(EAGLRenderingAPI api);
    // A context in `sharegroup` (a new one when null).
    static std::shared_ptr<EAGLContext> create(EAGLRenderingAPI api,
                                               std::shared_ptr<EAGLSharegroup> sharegroup);
    ~EAGLContext();
    EAGLContext(const EAGLContext&) = delete;
    EAGLContext& operator=(const EAGLContext&) = delete;

    EAGLRenderingAPI API() const { return api_; }
    const std::shared_ptr<EAGLSharegroup>& sharegroup() const { return sharegroup_; }

    // Makes `context` current on the calling thread (null: none). False, with the thread's
    // current context unchanged, when the context is current on another thread.
    static bool setCurrentContext(const std::shared_ptr<EAGLContext>& context);
    static std::shared_ptr<EAGLContext> currentContext();

    // Gives the renderbuffer bound to `target` storage of the layer's pixel size (bounds times
    // contents scale, rounded) and ties it to the layer; a null layer unties it. The context
    // must be current. False without a bound renderbuffer, for an empty size, and for a side
    // beyond the driver's maximum or the GPU layer's side budget (OffscreenTarget::sideBudget,
    // the one budget of off-screen targets and layers alike; logged as an error).
    bool renderbufferStorageFromDrawable(GLenum target,
                                         const std::shared_ptr<quartzcore::CAEAGLLayer>& drawable);
    // Hands the renderbuffer bound to `target` to its layer (a copy of its pixels when the layer
    // keeps frames). False when it is tied to no layer or the context is not current.
    bool presentRenderbuffer(GLenum target);

    // The GPU layer's context underneath.
    const gpu::Context& gpuContext() const { return context_; }

  private:
    EAGLContext(EAGLRenderingAPI api, std::shared_ptr<EAGLSharegroup> sharegroup,
                gpu::Context context);
    bool isCurrentHere() const;

    const EAGLRenderingAPI api_;
    const std::shared_ptr<EAGLSharegroup> sharegroup_;
    gpu::Context context_;
    // Renderbuffer name -> the layer it draws for (used on the thread that has it current).
    std::map<GLuint, std::weak_ptr<quartzcore::CAEAGLLayer>> drawables_;
};

}  // namespace norvaso::eagl
