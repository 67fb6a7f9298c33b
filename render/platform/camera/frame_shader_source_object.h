#pragma once

#include <string>
#include <vector>

namespace norvaso::universal_sdk {

// What a camera-frame renderer needs to draw one kind of renderable frame. The renderer keeps
// the object its program was built for and compares objects by address, so every frame class
// owns a distinct instance even where two texts are alike.
class FrameShaderSourceObject {
public:
    virtual ~FrameShaderSourceObject() = default;
};

// The OpenGL ES flavour: shader texts, attribute names, and the sampler uniforms in texture-unit
// order (the i-th name is bound to unit i).
class OpenGLESFrameShaderSourceObject : public FrameShaderSourceObject {
public:
    ~OpenGLESFrameShaderSourceObject() override = default;
    virtual std::string getVertexShaderSource() const;
    virtual std::string getFragmentShaderSource() const = 0;
    virtual std::string getVertexPositionAttributeName() const { return "Position"; }
    virtual std::string getTextureCoordinateAttributeName() const { return "TexCoordIn"; }
    virtual std::vector<std::string> getTextureUniformNames() const = 0;
};

class OpenGLESRgbFrameShaderSourceObject : public OpenGLESFrameShaderSourceObject {
public:
    std::string getFragmentShaderSource() const override;
    std::vector<std::string> getTextureUniformNames() const override;
};

// Luma and interleaved chroma. Which byte of a chroma pair is Cb differs between producers:
// plug-ins deliver NV21 (Cr first), the platform camera's textures hold Cb first.
class OpenGLESYuvNv21FrameShaderSourceObject : public OpenGLESFrameShaderSourceObject {
public:
    explicit OpenGLESYuvNv21FrameShaderSourceObject(bool crFirst = false) : crFirst_(crFirst) {}
    std::string getFragmentShaderSource() const override;
    std::vector<std::string> getTextureUniformNames() const override;
    bool crFirst() const { return crFirst_; }

private:
    bool crFirst_;
};

class OpenGLESYuvYv12FrameShaderSourceObject : public OpenGLESFrameShaderSourceObject {
public:
    std::string getFragmentShaderSource() const override;
    std::vector<std::string> getTextureUniformNames() const override;
};

// Three planes whose rows may be padded and whose chroma samples may be spread apart (pixel
// stride): the shader maps texture coordinates into the padded textures.
class OpenGLESYuv888FrameShaderSourceObject : public OpenGLESFrameShaderSourceObject {
public:
    std::string getFragmentShaderSource() const override;
    std::vector<std::string> getTextureUniformNames() const override;
};

}  // namespace norvaso::universal_sdk
