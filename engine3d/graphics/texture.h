#pragma once

#include <string>

#include "engine3d/base/ref.h"
#include "engine3d/graphics/gl.h"

namespace gameplay {

class Image;
struct TextureLevels;
namespace testkit {
void resetEngineState();
}

// One OpenGL ES texture object, 2D or cube map, with its size, format and the sampling state
// last applied to it. Textures made from files are shared through a process-wide cache keyed by
// path; textures whose sides are not powers of two are always clamped and never mipmap-filtered
// (OpenGL ES 2 cannot sample them otherwise). Failures are null results; nothing is printed,
// except for a PNG refused by the decode budget in force (Image::DecodeBudget).
//
// The engine records the texture it bound last, so samplers bind only when another texture is
// needed. Code that binds textures behind the engine's back calls setCurrentTextureId (0 when
// unsure) before the engine draws again.
//
// Threads: the render thread only (the cache and the current-texture record are unguarded).
class Texture : public Ref {
  public:
    enum Format { NONE = 0, RGB = GL_RGB, RGBA = GL_RGBA };
    enum Type { TEXTURE_2D = GL_TEXTURE_2D, TEXTURE_CUBE = GL_TEXTURE_CUBE_MAP };
    // The OpenGL face target is GL_TEXTURE_CUBE_MAP_POSITIVE_X + face.
    enum CubeFace { POSITIVE_X, NEGATIVE_X, POSITIVE_Y, NEGATIVE_Y, POSITIVE_Z, NEGATIVE_Z };
    enum Wrap { REPEAT = GL_REPEAT, CLAMP = GL_CLAMP_TO_EDGE };
    enum Filter {
        NEAREST = GL_NEAREST,
        LINEAR = GL_LINEAR,
        NEAREST_MIPMAP_NEAREST = GL_NEAREST_MIPMAP_NEAREST,
        LINEAR_MIPMAP_NEAREST = GL_LINEAR_MIPMAP_NEAREST,
        NEAREST_MIPMAP_LINEAR = GL_NEAREST_MIPMAP_LINEAR,
        LINEAR_MIPMAP_LINEAR = GL_LINEAR_MIPMAP_LINEAR
    };

    // A texture with the wrap and filter modes to sample it with; the modes reach the texture
    // object when the sampler is bound.
    class Sampler : public Ref {
      public:
        // Holds a reference to the texture; modes start as the texture's.
        static Sampler* create(Texture* texture);
        // Over Texture::create(path, generateMipmaps); null when that fails.
        static Sampler* create(const char* path, bool generateMipmaps = false);

        // For a texture whose sides are not powers of two all three become CLAMP.
        void setWrapMode(Wrap wrapS, Wrap wrapT, Wrap wrapR = REPEAT);
        // For such a texture the min filter becomes LINEAR.
        void setFilterMode(Filter minificationFilter, Filter magnificationFilter);
        Texture* getTexture() const { return _texture; }

        // Binds the texture unless it is the current one, then applies the min filter, mag
        // filter, wrap S and wrap T that differ from what the texture object has. Wrap R is
        // never applied.
        void bind();

      private:
        explicit Sampler(Texture* texture);
        ~Sampler() override;

        Texture* _texture;
        Wrap _wrapS;
        Wrap _wrapT;
        Wrap _wrapR;
        Filter _minFilter;
        Filter _magFilter;
    };

    // The shared texture of an image file: "png", "pvr" or "dds" by the three letters after the
    // last '.' of the resolved name, in any case. The cache key is the resource path, "/" and
    // the name; a cached texture gets mipmaps when asked for (once, and only when its sides are
    // powers of two). Null for another or no extension and for a file its loader refuses.
    static Texture* create(const char* path, bool generateMipmaps = false);
    // From an RGB or RGBA image; null for another format.
    static Texture* create(Image* image, bool generateMipmaps = false);
    // From 8-bit pixels, rows bottom first, tightly packed; null data allocates storage without
    // contents. A cube map takes the six faces one after another in face order (null for format
    // NONE with data). Mipmaps only when asked for and the sides are powers of two.
    static Texture* create(Format format, unsigned int width, unsigned int height,
                           const unsigned char* data, bool generateMipmaps = false,
                           Type type = TEXTURE_2D);
    // Wraps an existing texture name without uploading anything; the type is found by binding
    // it (0 when the name is no texture). The texture deletes the name when destroyed.
    static Texture* create(GLuint handle, int width, int height, Format format = NONE);

    // PVR version 3 or legacy version 2 with PVRTC data. Null for another pixel format, a volume
    // texture, or a header whose sizes the file does not hold.
    static Texture* createCompressedPVRTC(const char* path);
    // DDS with DXT1/3/5, ETC1 or ATC blocks, or 24/32-bit RGB(A) pixels; 2D or cube map. Null for
    // another format, a volume texture, or a header whose sizes the file does not hold.
    static Texture* createCompressedDDS(const char* path);

    // Replaces the level-0 pixels of a raw texture (all six faces of a cube map, one after
    // another) and regenerates mipmaps when it has them.
    void setData(const unsigned char* data);
    // Builds the mipmap chain once; nothing when the texture has one.
    void generateMipmaps();

    Format getFormat() const { return _format; }
    Type getType() const { return _type; }
    const char* getPath() const { return _path.c_str(); }
    unsigned int getWidth() const { return _width; }
    unsigned int getHeight() const { return _height; }
    GLuint getHandle() const { return _handle; }
    bool isMipmapped() const { return _mipmapped; }
    bool isCompressed() const { return _compressed; }
    bool isPowerOfTwo() const { return _powerOfTwo; }

  private:
    friend void testkit::resetEngineState();
    friend Texture* uploadTextureLevels(const TextureLevels& levels);

    Texture() = default;
    ~Texture() override;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Forgets every cached texture and the current-texture record (the textures stay alive).
    static void reset();
    void setSizes(unsigned int width, unsigned int height);

    std::string _path;
    GLuint _handle = 0;
    Format _format = NONE;
    Type _type = TEXTURE_2D;
    unsigned int _width = 0;
    unsigned int _height = 0;
    bool _mipmapped = false;
    bool _cached = false;
    bool _compressed = false;
    Wrap _wrapS = CLAMP;
    Wrap _wrapT = CLAMP;
    Wrap _wrapR = CLAMP;
    Filter _minFilter = LINEAR;
    Filter _magFilter = LINEAR;
    bool _powerOfTwo = false;
};

// Tells the engine which 2D texture is bound (0 when unknown), so the next sampler bind binds
// its texture for sure.
void setCurrentTextureId(GLuint id);

}  // namespace gameplay
