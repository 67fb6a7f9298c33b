#pragma once

#include <memory>

namespace norvaso::gpu {

namespace detail {
class ContextCore;
}

// The kinds of GL object the layer can delete on their own context.
enum class ObjectKind : int {
    Texture,
    Buffer,
    Framebuffer,
    Renderbuffer,
    VertexArray,
    Shader,
    Program,
};

// Sole owner of one GL object name and of the context it belongs to. Destroyed (or reset) on a
// thread where that context is current, it deletes the object at once; anywhere else it hands
// the name back to the context, which deletes it the next time it is current, or when it is
// released (Context). So an owner that dies on a loader or pool thread frees its GPU objects
// without making a context current there. An object whose context was already released is
// simply forgotten: the context took its objects with it.
//
// Not thread-safe itself: one owner at a time, as for any value.
class GlObject {
  public:
    GlObject() = default;
    // Takes `name` (made by a GL call on the thread's current layer context; 0 gives an empty
    // object). Throws std::logic_error when no layer context is current on the calling thread:
    // a GL name made without one is a programming error.
    GlObject(ObjectKind kind, unsigned name);
    // A new name of `kind` (glGen*) on the thread's current layer context. Not for shaders and
    // programs, which need their type or sources (see shader.h). Throws std::logic_error as the
    // constructor does, and for those two kinds.
    static GlObject generate(ObjectKind kind);

    ~GlObject();
    GlObject(GlObject&& other) noexcept;
    GlObject& operator=(GlObject&& other) noexcept;
    GlObject(const GlObject&) = delete;
    GlObject& operator=(const GlObject&) = delete;

    unsigned name() const { return name_; }
    ObjectKind kind() const { return kind_; }
    explicit operator bool() const { return name_ != 0; }
    // True when the object's context is current on the calling thread.
    bool contextIsCurrent() const;

    // Deletes the object now or hands it back, as the destructor does; leaves the object empty.
    void reset();

  private:
    std::shared_ptr<detail::ContextCore> context_;
    ObjectKind kind_ = ObjectKind::Texture;
    unsigned name_ = 0;
};

}  // namespace norvaso::gpu
