#pragma once

// A recording stand-in for the Metal calls the renderer makes. There is no GPU behind it:
// textures and buffers are bytes in memory, the render command encoder records every call it
// gets, and the drawable of a Metal layer is a texture the tests can read.
//
// The limit of this stand-in: its "compiler" cannot compile the shading language. A library
// keeps the source text and answers a function only when the text defines a vertex or fragment
// function of that name; a pipeline made without both functions fails, and drawing without a
// pipeline draws nothing. Nothing here checks the text beyond that: the renderer's tests look
// for what the library must define, and may evaluate a fragment function's arithmetic on the
// CPU from what a draw recorded.
//
// Threads: one object is used by one thread at a time, as the renderer does; the counters of
// the default device and the setting that removes it may be read and set from any thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shims/quartzcore/layer.h"

namespace norvaso::metal {

using MTLPixelFormat = unsigned long;
inline constexpr MTLPixelFormat MTLPixelFormatInvalid = 0;
inline constexpr MTLPixelFormat MTLPixelFormatR8Unorm = 10;
inline constexpr MTLPixelFormat MTLPixelFormatRG8Unorm = 30;
inline constexpr MTLPixelFormat MTLPixelFormatRGBA8Unorm = 70;
inline constexpr MTLPixelFormat MTLPixelFormatBGRA8Unorm = 80;

// Bytes of one pixel of a format this stand-in knows; 0 for any other.
std::size_t bytesPerPixel(MTLPixelFormat format);

// The largest texture side a device gives.
inline constexpr std::size_t kMaximumTextureSide = 16384;

struct MTLOrigin {
    std::size_t x = 0, y = 0, z = 0;
};
struct MTLSize {
    std::size_t width = 0, height = 0, depth = 0;
};
struct MTLRegion {
    MTLOrigin origin;
    MTLSize size;
};
inline MTLRegion MTLRegionMake2D(std::size_t x, std::size_t y, std::size_t width,
                                 std::size_t height) {
    return MTLRegion{{x, y, 0}, {width, height, 1}};
}

struct MTLClearColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};
inline MTLClearColor MTLClearColorMake(double red, double green, double blue, double alpha) {
    return MTLClearColor{red, green, blue, alpha};
}

enum class MTLLoadAction : unsigned long { DontCare = 0, Load = 1, Clear = 2 };
enum class MTLStoreAction : unsigned long { DontCare = 0, Store = 1 };
enum class MTLSamplerMinMagFilter : unsigned long { Nearest = 0, Linear = 1 };
enum class MTLSamplerAddressMode : unsigned long { ClampToEdge = 0, MirrorClampToEdge = 1, Repeat = 2 };
enum class MTLCullMode : unsigned long { None = 0, Front = 1, Back = 2 };
enum class MTLPrimitiveType : unsigned long { Point = 0, Line = 1, LineStrip = 2, Triangle = 3, TriangleStrip = 4 };
enum class MTLIndexType : unsigned long { UInt16 = 0, UInt32 = 1 };
enum class MTLFunctionType : unsigned long { Vertex = 1, Fragment = 2 };
using MTLResourceOptions = unsigned long;

// What a failed call reports through its error argument.
struct MTLError {
    long code = 0;
    std::string message;
};

class MTLDevice;
class CAMetalLayer;

struct MTLTextureDescriptor {
    MTLPixelFormat pixelFormat = MTLPixelFormatRGBA8Unorm;
    std::size_t width = 1;
    std::size_t height = 1;
    bool mipmapped = false;

    static MTLTextureDescriptor texture2DDescriptorWithPixelFormat(MTLPixelFormat format,
                                                                   std::size_t width,
                                                                   std::size_t height,
                                                                   bool mipmapped);
};

// A 2D texture of one mipmap level whose texels are CPU bytes, rows top first without padding.
class MTLTexture {
  public:
    MTLTexture(MTLPixelFormat format, std::size_t width, std::size_t height);

    MTLPixelFormat pixelFormat() const { return format_; }
    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }

    // Copies the region's rows from `bytes`, `bytesPerRow` apart. A region outside the texture,
    // a level other than 0, null bytes or rows shorter than the region leave the texture as it
    // was and are counted as rejected (the platform stops the process there).
    void replaceRegion(MTLRegion region, std::size_t mipmapLevel, const void* bytes,
                       std::size_t bytesPerRow);
    // Copies the region's texels into `bytes`, `bytesPerRow` apart; rejected as above.
    void getBytes(void* bytes, std::size_t bytesPerRow, MTLRegion region,
                  std::size_t mipmapLevel) const;

    // The texels; what the tests look at.
    const std::vector<std::uint8_t>& contents() const { return texels_; }
    std::vector<std::uint8_t>& mutableContents() { return texels_; }
    // Every texel set to the colour, in the format's channel order.
    void fill(MTLClearColor color);

    // What the uploads did: accepted replaceRegion calls, the bytes they copied into the
    // texture, the bytes per row of the last one, and rejected calls of either kind.
    std::size_t replaceCount() const { return replaceCount_; }
    std::size_t bytesUploaded() const { return bytesUploaded_; }
    std::size_t lastBytesPerRow() const { return lastBytesPerRow_; }
    std::size_t rejectedCount() const { return rejected_.load(); }

  private:
    bool accepts(MTLRegion region, std::size_t level, const void* bytes,
                 std::size_t bytesPerRow) const;

    MTLPixelFormat format_;
    std::size_t width_;
    std::size_t height_;
    std::vector<std::uint8_t> texels_;
    std::size_t replaceCount_ = 0;
    std::size_t bytesUploaded_ = 0;
    std::size_t lastBytesPerRow_ = 0;
    mutable std::atomic<std::size_t> rejected_{0};
};

class MTLBuffer {
  public:
    MTLBuffer(const void* bytes, std::size_t length);
    std::size_t length() const { return bytes_.size(); }
    const std::uint8_t* contents() const { return bytes_.data(); }

  private:
    std::vector<std::uint8_t> bytes_;
};

class MTLFunction {
  public:
    MTLFunction(std::string name, MTLFunctionType type) : name_(std::move(name)), type_(type) {}
    const std::string& name() const { return name_; }
    MTLFunctionType functionType() const { return type_; }

  private:
    std::string name_;
    MTLFunctionType type_;
};

// The source text of a library. A function is found when the text declares it with a vertex or
// fragment qualifier ("fragment half4 Name(" ...); anything else answers null.
class MTLLibrary {
  public:
    explicit MTLLibrary(std::string source) : source_(std::move(source)) {}
    const std::string& source() const { return source_; }
    std::shared_ptr<MTLFunction> newFunctionWithName(const std::string& name) const;

  private:
    std::string source_;
};

struct MTLRenderPipelineColorAttachmentDescriptor {
    MTLPixelFormat pixelFormat = MTLPixelFormatInvalid;
};

struct MTLRenderPipelineDescriptor {
    std::shared_ptr<MTLFunction> vertexFunction;
    std::shared_ptr<MTLFunction> fragmentFunction;
    std::array<MTLRenderPipelineColorAttachmentDescriptor, 8> colorAttachments;
};

class MTLRenderPipelineState {
  public:
    explicit MTLRenderPipelineState(const MTLRenderPipelineDescriptor& descriptor)
        : descriptor_(descriptor) {}
    const std::string& vertexFunctionName() const { return descriptor_.vertexFunction->name(); }
    const std::string& fragmentFunctionName() const { return descriptor_.fragmentFunction->name(); }
    MTLPixelFormat colorPixelFormat() const { return descriptor_.colorAttachments[0].pixelFormat; }

  private:
    MTLRenderPipelineDescriptor descriptor_;
};

struct MTLSamplerDescriptor {
    MTLSamplerMinMagFilter minFilter = MTLSamplerMinMagFilter::Nearest;
    MTLSamplerMinMagFilter magFilter = MTLSamplerMinMagFilter::Nearest;
    MTLSamplerAddressMode sAddressMode = MTLSamplerAddressMode::ClampToEdge;
    MTLSamplerAddressMode tAddressMode = MTLSamplerAddressMode::ClampToEdge;
};

class MTLSamplerState {
  public:
    explicit MTLSamplerState(const MTLSamplerDescriptor& descriptor) : descriptor_(descriptor) {}
    const MTLSamplerDescriptor& descriptor() const { return descriptor_; }

  private:
    MTLSamplerDescriptor descriptor_;
};

struct MTLRenderPassColorAttachmentDescriptor {
    std::shared_ptr<MTLTexture> texture;
    MTLLoadAction loadAction = MTLLoadAction::DontCare;
    MTLStoreAction storeAction = MTLStoreAction::DontCare;
    MTLClearColor clearColor;
};

struct MTLRenderPassDepthAttachmentDescriptor {
    std::shared_ptr<MTLTexture> texture;
};

struct MTLRenderPassDescriptor {
    std::array<MTLRenderPassColorAttachmentDescriptor, 8> colorAttachments;
    MTLRenderPassDepthAttachmentDescriptor depthAttachment;

    static MTLRenderPassDescriptor renderPassDescriptor() { return {}; }
};

// One call an encoder got, with its arguments: the object bound (held), an index or mode, and
// for a draw its count, index type and offset.
struct MTLEncoderCall {
    enum class Kind {
        SetCullMode,
        SetRenderPipelineState,
        SetVertexBuffer,
        SetFragmentSamplerState,
        SetFragmentTexture,
        DrawIndexedPrimitives,
        EndEncoding,
    };
    Kind kind;
    std::shared_ptr<const void> object;
    unsigned long value = 0;   // cull mode, index, primitive type
    std::size_t count = 0;     // index count of a draw
    unsigned long indexType = 0;
    std::size_t offset = 0;    // buffer offset

    static const char* name(Kind kind);
};

// What a draw had bound when it was made.
struct MTLDrawRecord {
    std::shared_ptr<MTLRenderPipelineState> pipeline;  // null: nothing was drawn
    std::shared_ptr<MTLBuffer> vertexBuffer;           // index 0
    std::shared_ptr<MTLBuffer> indexBuffer;
    std::array<std::shared_ptr<MTLTexture>, 4> fragmentTextures;
    std::shared_ptr<MTLSamplerState> fragmentSampler;  // index 0
    MTLPrimitiveType primitiveType = MTLPrimitiveType::Triangle;
    std::size_t indexCount = 0;
    MTLIndexType indexType = MTLIndexType::UInt16;
};

// Records every call in order. Calls after endEncoding are recorded too and counted as misuse.
class MTLRenderCommandEncoder {
  public:
    explicit MTLRenderCommandEncoder(MTLRenderPassDescriptor pass) : pass_(std::move(pass)) {}

    void setCullMode(MTLCullMode mode);
    void setRenderPipelineState(std::shared_ptr<MTLRenderPipelineState> state);
    void setVertexBuffer(std::shared_ptr<MTLBuffer> buffer, std::size_t offset, std::size_t index);
    void setFragmentSamplerState(std::shared_ptr<MTLSamplerState> sampler, std::size_t index);
    void setFragmentTexture(std::shared_ptr<MTLTexture> texture, std::size_t index);
    void drawIndexedPrimitives(MTLPrimitiveType type, std::size_t indexCount, MTLIndexType indexType,
                               std::shared_ptr<MTLBuffer> indexBuffer, std::size_t indexBufferOffset);
    void endEncoding();

    const MTLRenderPassDescriptor& renderPass() const { return pass_; }
    const std::vector<MTLEncoderCall>& calls() const { return calls_; }
    const std::vector<MTLDrawRecord>& draws() const { return draws_; }
    bool hasEnded() const { return ended_; }
    std::size_t callsAfterEnd() const { return callsAfterEnd_; }

  private:
    void record(MTLEncoderCall call);

    MTLRenderPassDescriptor pass_;
    std::vector<MTLEncoderCall> calls_;
    std::vector<MTLDrawRecord> draws_;
    std::shared_ptr<MTLRenderPipelineState> pipeline_;
    std::shared_ptr<MTLBuffer> vertexBuffer_;
    std::array<std::shared_ptr<MTLTexture>, 4> textures_;
    std::shared_ptr<MTLSamplerState> sampler_;
    bool ended_ = false;
    std::size_t callsAfterEnd_ = 0;
};

class CAMetalDrawable;

// Texture-to-texture copies, made when their command buffer is committed (the GPU's order).
// A copy between textures of different formats, or with a region outside either texture, is
// counted as rejected and copies nothing.
class MTLBlitCommandEncoder {
  public:
    void copyFromTexture(std::shared_ptr<MTLTexture> source, std::size_t sourceSlice, std::size_t sourceLevel,
                         MTLOrigin sourceOrigin, MTLSize sourceSize, std::shared_ptr<MTLTexture> destination,
                         std::size_t destinationSlice, std::size_t destinationLevel, MTLOrigin destinationOrigin);
    void endEncoding() { ended_ = true; }
    bool isEnded() const { return ended_; }
    std::size_t copyCount() const { return copies_.size(); }
    std::size_t rejectedCount() const { return rejected_; }

  private:
    friend class MTLCommandBuffer;
    struct Copy {
        std::shared_ptr<MTLTexture> source;
        MTLOrigin sourceOrigin;
        MTLSize size;
        std::shared_ptr<MTLTexture> destination;
        MTLOrigin destinationOrigin;
    };
    void perform();
    std::vector<Copy> copies_;
    std::size_t rejected_ = 0;
    bool ended_ = false;
};

class MTLCommandBuffer {
  public:
    std::shared_ptr<MTLBlitCommandEncoder> blitCommandEncoder();
    // Clears the colour attachment when its load action says so.
    std::shared_ptr<MTLRenderCommandEncoder> renderCommandEncoderWithDescriptor(
        const MTLRenderPassDescriptor& pass);
    // The drawable is presented when the buffer is committed.
    void presentDrawable(std::shared_ptr<CAMetalDrawable> drawable);
    // Presents the scheduled drawables. A second commit is counted and does nothing.
    void commit();

    bool isCommitted() const { return commitCount_ > 0; }
    std::size_t commitCount() const { return commitCount_; }
    const std::vector<std::shared_ptr<MTLRenderCommandEncoder>>& encoders() const { return encoders_; }

  private:
    std::vector<std::shared_ptr<MTLRenderCommandEncoder>> encoders_;
    std::vector<std::shared_ptr<MTLBlitCommandEncoder>> blitEncoders_;
    std::vector<std::shared_ptr<CAMetalDrawable>> toPresent_;
    std::size_t commitCount_ = 0;
};

class MTLCommandQueue {
  public:
    std::shared_ptr<MTLCommandBuffer> commandBuffer();
    std::size_t commandBufferCount() const { return made_; }
    // The last buffer made (the tests look at it).
    std::shared_ptr<MTLCommandBuffer> lastCommandBuffer() const { return last_; }

  private:
    std::size_t made_ = 0;
    std::shared_ptr<MTLCommandBuffer> last_;
};

class MTLDevice {
  public:
    MTLDevice();
    ~MTLDevice();
    MTLDevice(const MTLDevice&) = delete;
    MTLDevice& operator=(const MTLDevice&) = delete;

    std::shared_ptr<MTLCommandQueue> newCommandQueue();
    // Null for a format this stand-in does not know, a side of 0 or above the largest side, or
    // a mipmapped descriptor.
    std::shared_ptr<MTLTexture> newTextureWithDescriptor(const MTLTextureDescriptor& descriptor);
    // Null for null bytes or a length of 0.
    std::shared_ptr<MTLBuffer> newBufferWithBytes(const void* bytes, std::size_t length,
                                                  MTLResourceOptions options);
    // Null (and an error) only for an empty text: nothing is compiled.
    std::shared_ptr<MTLLibrary> newLibraryWithSource(const std::string& source, const void* options,
                                                     MTLError* error);
    // Null (and an error) without a vertex and a fragment function of the right kinds or
    // without a colour format of a known kind.
    std::shared_ptr<MTLRenderPipelineState> newRenderPipelineStateWithDescriptor(
        const MTLRenderPipelineDescriptor& descriptor, MTLError* error);
    std::shared_ptr<MTLSamplerState> newSamplerStateWithDescriptor(
        const MTLSamplerDescriptor& descriptor);

    std::size_t librariesMade() const { return libraries_; }
    std::size_t pipelinesMade() const { return pipelines_; }
    std::size_t buffersMade() const { return buffers_; }
    std::size_t texturesMade() const { return textures_; }

    // Devices alive in the process.
    static std::size_t liveCount();

  private:
    std::size_t libraries_ = 0;
    std::size_t pipelines_ = 0;
    std::size_t buffers_ = 0;
    std::size_t textures_ = 0;
};

// The system's default device: the same device while anything holds it (a new one after the
// last holder let it go), or null while the setting says the machine has none.
std::shared_ptr<MTLDevice> MTLCreateSystemDefaultDevice();
void setSystemDefaultDeviceAvailable(bool available);
bool systemDefaultDeviceAvailable();

// A drawable of a Metal layer: a texture of the layer's pixel size and format.
class CAMetalDrawable {
  public:
    CAMetalDrawable(std::shared_ptr<MTLTexture> texture, std::weak_ptr<CAMetalLayer> layer)
        : texture_(std::move(texture)), layer_(std::move(layer)) {}
    const std::shared_ptr<MTLTexture>& texture() const { return texture_; }
    std::shared_ptr<CAMetalLayer> layer() const { return layer_.lock(); }
    void present();

  private:
    std::shared_ptr<MTLTexture> texture_;
    std::weak_ptr<CAMetalLayer> layer_;
};

// The layer a Metal target draws into. Its drawables are as large as its bounds times its
// contents scale; the drawable's texture allows getBytes even when the layer is framebuffer-only
// (what a capture of the frame reads).
class CAMetalLayer : public quartzcore::CALayer {
  public:
    static std::shared_ptr<CAMetalLayer> create();

    std::shared_ptr<MTLDevice> device() const;
    void setDevice(std::shared_ptr<MTLDevice> device);
    MTLPixelFormat pixelFormat() const;
    void setPixelFormat(MTLPixelFormat format);
    bool framebufferOnly() const;
    void setFramebufferOnly(bool framebufferOnly);
    // Pixels: bounds times contents scale, truncated.
    MTLSize drawableSize() const;

    // Null without a device, with an empty size or a format without pixels.
    std::shared_ptr<CAMetalDrawable> nextDrawable();

    std::uint64_t presentCount() const;
    // The texture of the last presented drawable.
    std::shared_ptr<MTLTexture> lastPresentedTexture() const;
    void didPresent(std::shared_ptr<MTLTexture> texture);

  private:
    CAMetalLayer() = default;
    std::shared_ptr<MTLDevice> device_;
    MTLPixelFormat pixelFormat_ = MTLPixelFormatBGRA8Unorm;
    bool framebufferOnly_ = true;
    std::uint64_t presents_ = 0;
    std::shared_ptr<MTLTexture> lastPresented_;
};

}  // namespace norvaso::metal
