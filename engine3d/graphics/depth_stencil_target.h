#pragma once

#include <string>

#include "engine3d/base/ref.h"
#include "engine3d/graphics/gl.h"

namespace gameplay {

namespace testkit {
void resetEngineState();
}

// Named depth (and stencil) renderbuffers, attached to a FrameBuffer. Packed 24/8 depth-stencil
// where the driver takes it, else 24-bit or 16-bit depth with a separate 8-bit stencil buffer.
//
// Threads: the render thread only (the list of live targets is unguarded).
class DepthStencilTarget : public Ref {
  public:
    enum Format { DEPTH = 0, DEPTH_STENCIL = 1 };

    static DepthStencilTarget* create(const char* id, Format format, unsigned int width,
                                      unsigned int height);
    // The first live target with that id, else null.
    static DepthStencilTarget* getDepthStencilTarget(const char* id);

    const char* getId() const { return _id.c_str(); }
    Format getFormat() const { return _format; }
    unsigned int getWidth() const { return _width; }
    unsigned int getHeight() const { return _height; }
    // The depth buffer holds the stencil bits too.
    bool isPacked() const { return _packed; }
    GLuint getDepthBuffer() const { return _depthBuffer; }
    // 0 when there is none (packed, or depth only).
    GLuint getStencilBuffer() const { return _stencilBuffer; }

  private:
    friend void testkit::resetEngineState();

    DepthStencilTarget() = default;
    ~DepthStencilTarget() override;

    static void reset();

    std::string _id;
    Format _format = DEPTH;
    GLuint _depthBuffer = 0;
    GLuint _stencilBuffer = 0;
    unsigned int _width = 0;
    unsigned int _height = 0;
    bool _packed = false;
};

}  // namespace gameplay
