#pragma once

#include <string>

#include "engine3d/base/ref.h"

namespace gameplay {

class Texture;
namespace testkit {
void resetEngineState();
}

// A named colour texture to draw into, attached to a FrameBuffer.
//
// Threads: the render thread only (the list of live targets is unguarded).
class RenderTarget : public Ref {
  public:
    // An RGBA 2D texture of that size, without contents or mipmaps, that the target alone holds.
    // Null when the texture cannot be made.
    static RenderTarget* create(const char* id, unsigned int width, unsigned int height);
    // Over an existing texture (adds a reference to it).
    static RenderTarget* create(const char* id, Texture* texture);
    // The first live target with that id, else null.
    static RenderTarget* getRenderTarget(const char* id);

    const char* getId() const { return _id.c_str(); }
    Texture* getTexture() const { return _texture; }
    unsigned int getWidth() const;
    unsigned int getHeight() const;

  private:
    friend void testkit::resetEngineState();

    RenderTarget(const char* id, Texture* texture);
    ~RenderTarget() override;

    static void reset();

    std::string _id;
    Texture* _texture;
};

}  // namespace gameplay
