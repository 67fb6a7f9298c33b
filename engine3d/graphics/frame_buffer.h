#pragma once

#include <string>

#include "engine3d/base/ref.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/graphics/image.h"

namespace gameplay {

class DepthStencilTarget;
class RenderTarget;
namespace testkit {
void resetEngineState();
}

// A named OpenGL framebuffer object with one colour render target and one depth-stencil target.
// The framebuffer the platform had bound when the engine started is wrapped as the default one
// ("default_framebuffer"); the engine tracks which framebuffer is current, so a caller can bind
// its own and go back. Bindings made outside this class are not seen. Incomplete framebuffers
// are not reported.
//
// Threads: the render thread only (the lists and the current and default framebuffer are
// unguarded).
class FrameBuffer : public Ref {
  public:
    // Wraps what GL_FRAMEBUFFER_BINDING names now as the default framebuffer and makes it
    // current. Called once at engine start-up; finalize releases it.
    static void initialize();
    static void finalize();

    // A framebuffer without a render target.
    static FrameBuffer* create(const char* id);
    // With an RGBA render target of that size (named after the framebuffer) at slot 0; no render
    // target for a side of 0. Null when the render target cannot be made.
    static FrameBuffer* create(const char* id, unsigned int width, unsigned int height);
    // The first live framebuffer made by create with that id (never the default one), else null.
    static FrameBuffer* getFrameBuffer(const char* id);

    const char* getId() const { return _id.c_str(); }
    GLuint getHandle() const { return _handle; }
    // Those of the render target at slot 0; 0 without render targets (the default framebuffer).
    unsigned int getWidth() const;
    unsigned int getHeight() const;
    static unsigned int getMaxRenderTargets();

    // Attaches a 2D target at the colour slot; nothing when it is there already, on the default
    // framebuffer, or for an index at or beyond getMaxRenderTargets(). Null empties the slot.
    void setRenderTarget(RenderTarget* target, unsigned int index = 0);
    // Attaches a cube face (Texture::CubeFace, 0 to 5) of the target's texture.
    void setRenderTarget(RenderTarget* target, int face, unsigned int index);
    // Null for an index at or beyond the maximum and on the default framebuffer.
    RenderTarget* getRenderTarget(unsigned int index = 0) const;
    unsigned int getRenderTargetCount() const { return _renderTargetCount; }

    // Setting the attached target again does nothing; null forgets the target without
    // detaching it in OpenGL.
    void setDepthStencilTarget(DepthStencilTarget* target);
    DepthStencilTarget* getDepthStencilTarget() const { return _depthStencilTarget; }

    bool isDefault() const;

    // Binds this framebuffer, makes it current and returns the one that was current before.
    FrameBuffer* bind();
    static FrameBuffer* bindDefault();
    static FrameBuffer* getCurrent();

    // Reads the current framebuffer's pixels into an image of exactly its size (nothing read
    // otherwise). createScreenshot makes the image; null when the current framebuffer has no
    // size.
    static void getScreenshot(Image* image);
    static Image* createScreenshot(Image::Format format = Image::RGBA);

  private:
    friend void testkit::resetEngineState();

    FrameBuffer(const char* id, GLuint handle);
    ~FrameBuffer() override;

    static void reset();
    void attachRenderTarget(RenderTarget* target, unsigned int index, GLenum textureTarget);

    std::string _id;
    GLuint _handle;
    RenderTarget** _renderTargets = nullptr;
    unsigned int _renderTargetCount = 0;
    DepthStencilTarget* _depthStencilTarget = nullptr;
};

}  // namespace gameplay
