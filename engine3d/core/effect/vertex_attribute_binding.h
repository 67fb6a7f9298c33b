#pragma once

#include <vector>

#include "engine3d/base/ref.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/graphics/vertex_format.h"

namespace gameplay {

class Effect;
class Mesh;

namespace testkit {
void resetEngineState();
}

// Connects a vertex layout to the vertex attributes of one effect. A binding over a mesh's
// vertex buffer records its attribute pointers once in a vertex array object and is shared by
// mesh and effect; a binding over client memory keeps the pointers in a table and sets them
// again on every bind (client pointers are legal only while vertex array 0 is bound, which
// unbind restores). A binding holds a reference to its mesh and to its effect.
//
// Threads: render thread only, with the engine's context current; the cache of mesh bindings
// and the device's attribute slot count are unguarded process-wide state.
class VertexAttributeBinding : public Ref {
  public:
    // The shared binding of the mesh and the effect with one more reference for the caller;
    // null when either is null, the device reports no attribute slots or no vertex array
    // object can be made.
    static VertexAttributeBinding* create(Mesh* mesh, Effect* effect);
    // A new binding over client memory at `vertexPointer`, laid out by `vertexFormat`; never
    // shared. Null as above.
    static VertexAttributeBinding* create(const VertexFormat& vertexFormat, void* vertexPointer,
                                          Effect* effect);

    // Sets one attribute slot; an index at or beyond the device's slot count is ignored.
    void setVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                GLsizei stride, void* pointer);

    void bind();
    void unbind();

  private:
    friend void testkit::resetEngineState();

    struct VertexAttribute {
        bool enabled = false;
        GLint size = 4;
        GLenum type = GL_FLOAT;
        GLboolean normalized = GL_FALSE;
        GLsizei stride = 0;
        void* pointer = nullptr;
    };

    VertexAttributeBinding() = default;
    ~VertexAttributeBinding() override;
    VertexAttributeBinding(const VertexAttributeBinding&) = delete;
    VertexAttributeBinding& operator=(const VertexAttributeBinding&) = delete;

    static VertexAttributeBinding* create(Mesh* mesh, const VertexFormat& vertexFormat,
                                          void* vertexPointer, Effect* effect);
    // Forgets the cache and the slot count (live bindings are not freed).
    static void reset();

    GLuint _handle = 0;
    std::vector<VertexAttribute> _attributes;
    Mesh* _mesh = nullptr;
    Effect* _effect = nullptr;
};

// The shader attribute a usage binds to for TEXCOORD1 .. TEXCOORD7 and the others; TEXCOORD0
// binds to "a_texCoord" and, when the program lacks it, to "a_texCoord0". Null for a value
// outside the usages.
const char* attributeNameOf(VertexFormat::Usage usage);

}  // namespace gameplay
