#include "platform/shims/metal/metal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace norvaso::metal {
namespace {

std::atomic<bool> defaultDeviceAvailable{true};
std::atomic<std::size_t> liveDevices{0};

std::uint8_t unorm8(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

bool isIdentifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The kind of the function the text declares under `name`: the name followed by "(" as a whole
// word, after a "vertex" or "fragment" qualifier that opens the same declaration (nothing but
// the return type and attributes between them, no ";", "{" or "}").
bool findDeclaration(const std::string& text, const std::string& name, MTLFunctionType& type) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        if (at > 0 && isWordCharacter(text[at - 1])) continue;
        std::size_t after = at + name.size();
        if (after < text.size() && isWordCharacter(text[after])) continue;
        while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after]))) ++after;
        if (after >= text.size() || text[after] != '(') continue;
        const std::size_t start = text.find_last_of(";{}", at);
        const std::string head =
            text.substr(start == std::string::npos ? 0 : start + 1,
                        at - (start == std::string::npos ? 0 : start + 1));
        for (const auto& [word, kind] : {std::pair<const char*, MTLFunctionType>{"vertex", MTLFunctionType::Vertex},
                                         {"fragment", MTLFunctionType::Fragment}}) {
            const std::size_t w = head.find(word);
            if (w == std::string::npos) continue;
            const std::size_t end = w + std::strlen(word);
            const bool wordStart = w == 0 || !isWordCharacter(head[w - 1]);
            const bool wordEnd = end < head.size() && !isWordCharacter(head[end]);
            if (wordStart && wordEnd) {
                type = kind;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::size_t bytesPerPixel(MTLPixelFormat format) {
    switch (format) {
    case MTLPixelFormatR8Unorm: return 1;
    case MTLPixelFormatRG8Unorm: return 2;
    case MTLPixelFormatRGBA8Unorm:
    case MTLPixelFormatBGRA8Unorm: return 4;
    default: return 0;
    }
}

MTLTextureDescriptor MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(
    MTLPixelFormat format, std::size_t width, std::size_t height, bool mipmapped) {
    return MTLTextureDescriptor{format, width, height, mipmapped};
}

// Texture ------------------------------------------------------------------------------------

MTLTexture::MTLTexture(MTLPixelFormat format, std::size_t width, std::size_t height)
    : format_(format),
      width_(width),
      height_(height),
      texels_(width * height * bytesPerPixel(format), 0) {}

bool MTLTexture::accepts(MTLRegion region, std::size_t level, const void* bytes,
                         std::size_t bytesPerRow) const {
    const std::size_t pixel = bytesPerPixel(format_);
    return level == 0 && bytes != nullptr && pixel > 0 && region.origin.z == 0 &&
           region.size.depth == 1 && region.origin.x <= width_ &&
           region.size.width <= width_ - region.origin.x && region.origin.y <= height_ &&
           region.size.height <= height_ - region.origin.y &&
           bytesPerRow >= region.size.width * pixel;
}

void MTLTexture::replaceRegion(MTLRegion region, std::size_t mipmapLevel, const void* bytes,
                               std::size_t bytesPerRow) {
    if (!accepts(region, mipmapLevel, bytes, bytesPerRow)) {
        ++rejected_;
        return;
    }
    const std::size_t pixel = bytesPerPixel(format_);
    const std::size_t rowBytes = region.size.width * pixel;
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    if (region.origin.x == 0 && region.size.width == width_ && bytesPerRow == rowBytes) {
        // Whole rows without padding: one block.
        std::memcpy(texels_.data() + region.origin.y * rowBytes, from, rowBytes * region.size.height);
    } else {
        for (std::size_t row = 0; row < region.size.height; ++row) {
            std::memcpy(texels_.data() + ((region.origin.y + row) * width_ + region.origin.x) * pixel,
                        from + row * bytesPerRow, rowBytes);
        }
    }
    ++replaceCount_;
    bytesUploaded_ += rowBytes * region.size.height;
    lastBytesPerRow_ = bytesPerRow;
}

void MTLTexture::getBytes(void* bytes, std::size_t bytesPerRow, MTLRegion region,
                          std::size_t mipmapLevel) const {
    if (!accepts(region, mipmapLevel, bytes, bytesPerRow)) {
        ++rejected_;
        return;
    }
    const std::size_t pixel = bytesPerPixel(format_);
    auto* to = static_cast<std::uint8_t*>(bytes);
    for (std::size_t row = 0; row < region.size.height; ++row) {
        std::memcpy(to + row * bytesPerRow,
                    texels_.data() + ((region.origin.y + row) * width_ + region.origin.x) * pixel,
                    region.size.width * pixel);
    }
}

void MTLTexture::fill(MTLClearColor color) {
    const std::uint8_t r = unorm8(color.red), g = unorm8(color.green), b = unorm8(color.blue),
                       a = unorm8(color.alpha);
    std::vector<std::uint8_t> texel;
    switch (format_) {
    case MTLPixelFormatR8Unorm: texel = {r}; break;
    case MTLPixelFormatRG8Unorm: texel = {r, g}; break;
    case MTLPixelFormatRGBA8Unorm: texel = {r, g, b, a}; break;
    case MTLPixelFormatBGRA8Unorm: texel = {b, g, r, a}; break;
    default: return;
    }
    for (std::size_t i = 0; i + texel.size() <= texels_.size(); i += texel.size()) {
        std::memcpy(texels_.data() + i, texel.data(), texel.size());
    }
}

MTLBuffer::MTLBuffer(const void* bytes, std::size_t length)
    : bytes_(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + length) {}

std::shared_ptr<MTLFunction> MTLLibrary::newFunctionWithName(const std::string& name) const {
    MTLFunctionType type = MTLFunctionType::Vertex;
    if (!isIdentifier(name) || !findDeclaration(source_, name, type)) return nullptr;
    return std::make_shared<MTLFunction>(name, type);
}

// Encoder ------------------------------------------------------------------------------------

const char* MTLEncoderCall::name(Kind kind) {
    switch (kind) {
    case Kind::SetCullMode: return "setCullMode";
    case Kind::SetRenderPipelineState: return "setRenderPipelineState";
    case Kind::SetVertexBuffer: return "setVertexBuffer";
    case Kind::SetFragmentSamplerState: return "setFragmentSamplerState";
    case Kind::SetFragmentTexture: return "setFragmentTexture";
    case Kind::DrawIndexedPrimitives: return "drawIndexedPrimitives";
    case Kind::EndEncoding: return "endEncoding";
    }
    return "?";
}

void MTLRenderCommandEncoder::record(MTLEncoderCall call) {
    if (ended_) ++callsAfterEnd_;
    calls_.push_back(std::move(call));
}

void MTLRenderCommandEncoder::setCullMode(MTLCullMode mode) {
    record({MTLEncoderCall::Kind::SetCullMode, nullptr, static_cast<unsigned long>(mode)});
}

void MTLRenderCommandEncoder::setRenderPipelineState(std::shared_ptr<MTLRenderPipelineState> state) {
    pipeline_ = state;
    record({MTLEncoderCall::Kind::SetRenderPipelineState, std::move(state)});
}

void MTLRenderCommandEncoder::setVertexBuffer(std::shared_ptr<MTLBuffer> buffer, std::size_t offset,
                                              std::size_t index) {
    if (index == 0) vertexBuffer_ = buffer;
    record({MTLEncoderCall::Kind::SetVertexBuffer, std::move(buffer), index, 0, 0, offset});
}

void MTLRenderCommandEncoder::setFragmentSamplerState(std::shared_ptr<MTLSamplerState> sampler,
                                                      std::size_t index) {
    if (index == 0) sampler_ = sampler;
    record({MTLEncoderCall::Kind::SetFragmentSamplerState, std::move(sampler), index});
}

void MTLRenderCommandEncoder::setFragmentTexture(std::shared_ptr<MTLTexture> texture,
                                                 std::size_t index) {
    if (index < textures_.size()) textures_[index] = texture;
    record({MTLEncoderCall::Kind::SetFragmentTexture, std::move(texture), index});
}

void MTLRenderCommandEncoder::drawIndexedPrimitives(MTLPrimitiveType type, std::size_t indexCount,
                                                    MTLIndexType indexType,
                                                    std::shared_ptr<MTLBuffer> indexBuffer,
                                                    std::size_t indexBufferOffset) {
    draws_.push_back(MTLDrawRecord{pipeline_, vertexBuffer_, indexBuffer, textures_, sampler_, type,
                                   indexCount, indexType});
    record({MTLEncoderCall::Kind::DrawIndexedPrimitives, std::move(indexBuffer),
            static_cast<unsigned long>(type), indexCount, static_cast<unsigned long>(indexType),
            indexBufferOffset});
}

void MTLRenderCommandEncoder::endEncoding() {
    record({MTLEncoderCall::Kind::EndEncoding, nullptr});
    ended_ = true;
}

// Command buffer and queue -------------------------------------------------------------------

std::shared_ptr<MTLRenderCommandEncoder> MTLCommandBuffer::renderCommandEncoderWithDescriptor(
    const MTLRenderPassDescriptor& pass) {
    const MTLRenderPassColorAttachmentDescriptor& color = pass.colorAttachments[0];
    if (color.texture && color.loadAction == MTLLoadAction::Clear) color.texture->fill(color.clearColor);
    auto encoder = std::make_shared<MTLRenderCommandEncoder>(pass);
    encoders_.push_back(encoder);
    return encoder;
}

void MTLCommandBuffer::presentDrawable(std::shared_ptr<CAMetalDrawable> drawable) {
    if (drawable) toPresent_.push_back(std::move(drawable));
}

void MTLBlitCommandEncoder::copyFromTexture(std::shared_ptr<MTLTexture> source, std::size_t sourceSlice,
                                            std::size_t sourceLevel, MTLOrigin sourceOrigin, MTLSize sourceSize,
                                            std::shared_ptr<MTLTexture> destination, std::size_t destinationSlice,
                                            std::size_t destinationLevel, MTLOrigin destinationOrigin) {
    const auto inside = [](const MTLTexture& texture, MTLOrigin origin, MTLSize size) {
        return origin.x + size.width <= texture.width() && origin.y + size.height <= texture.height() &&
               origin.z == 0 && size.depth == 1;
    };
    if (ended_ || !source || !destination || sourceSlice != 0 || sourceLevel != 0 || destinationSlice != 0 ||
        destinationLevel != 0 || source->pixelFormat() != destination->pixelFormat() ||
        !inside(*source, sourceOrigin, sourceSize) || !inside(*destination, destinationOrigin, sourceSize)) {
        ++rejected_;
        return;
    }
    copies_.push_back({std::move(source), sourceOrigin, sourceSize, std::move(destination), destinationOrigin});
}

void MTLBlitCommandEncoder::perform() {
    for (const Copy& copy : copies_) {
        const std::size_t pixel = bytesPerPixel(copy.source->pixelFormat());
        const std::size_t row = copy.size.width * pixel;
        for (std::size_t y = 0; y < copy.size.height; ++y) {
            const std::uint8_t* from = copy.source->contents().data() +
                                       ((copy.sourceOrigin.y + y) * copy.source->width() + copy.sourceOrigin.x) * pixel;
            std::uint8_t* to = copy.destination->mutableContents().data() +
                               ((copy.destinationOrigin.y + y) * copy.destination->width() + copy.destinationOrigin.x) *
                                   pixel;
            std::copy(from, from + row, to);
        }
    }
}

std::shared_ptr<MTLBlitCommandEncoder> MTLCommandBuffer::blitCommandEncoder() {
    blitEncoders_.push_back(std::make_shared<MTLBlitCommandEncoder>());
    return blitEncoders_.back();
}

void MTLCommandBuffer::commit() {
    if (commitCount_++ > 0) return;
    for (const auto& blit : blitEncoders_) blit->perform();
    for (const auto& drawable : toPresent_) drawable->present();
    toPresent_.clear();
}

std::shared_ptr<MTLCommandBuffer> MTLCommandQueue::commandBuffer() {
    ++made_;
    last_ = std::make_shared<MTLCommandBuffer>();
    return last_;
}

// Device -------------------------------------------------------------------------------------

MTLDevice::MTLDevice() {
    ++liveDevices;
}

MTLDevice::~MTLDevice() {
    --liveDevices;
}

std::size_t MTLDevice::liveCount() {
    return liveDevices.load();
}

std::shared_ptr<MTLCommandQueue> MTLDevice::newCommandQueue() {
    return std::make_shared<MTLCommandQueue>();
}

std::shared_ptr<MTLTexture> MTLDevice::newTextureWithDescriptor(const MTLTextureDescriptor& descriptor) {
    if (bytesPerPixel(descriptor.pixelFormat) == 0 || descriptor.mipmapped || descriptor.width == 0 ||
        descriptor.height == 0 || descriptor.width > kMaximumTextureSide ||
        descriptor.height > kMaximumTextureSide) {
        return nullptr;
    }
    ++textures_;
    return std::make_shared<MTLTexture>(descriptor.pixelFormat, descriptor.width, descriptor.height);
}

std::shared_ptr<MTLBuffer> MTLDevice::newBufferWithBytes(const void* bytes, std::size_t length,
                                                         MTLResourceOptions) {
    if (bytes == nullptr || length == 0) return nullptr;
    ++buffers_;
    return std::make_shared<MTLBuffer>(bytes, length);
}

std::shared_ptr<MTLLibrary> MTLDevice::newLibraryWithSource(const std::string& source, const void*,
                                                            MTLError* error) {
    ++libraries_;
    if (source.empty()) {
        if (error) *error = MTLError{1, "the library source is empty"};
        return nullptr;
    }
    return std::make_shared<MTLLibrary>(source);
}

std::shared_ptr<MTLRenderPipelineState> MTLDevice::newRenderPipelineStateWithDescriptor(
    const MTLRenderPipelineDescriptor& descriptor, MTLError* error) {
    ++pipelines_;
    const char* problem = nullptr;
    if (!descriptor.vertexFunction || descriptor.vertexFunction->functionType() != MTLFunctionType::Vertex) {
        problem = "no vertex function";
    } else if (!descriptor.fragmentFunction ||
               descriptor.fragmentFunction->functionType() != MTLFunctionType::Fragment) {
        problem = "no fragment function";
    } else if (bytesPerPixel(descriptor.colorAttachments[0].pixelFormat) == 0) {
        problem = "no colour attachment format";
    }
    if (problem) {
        if (error) *error = MTLError{2, problem};
        return nullptr;
    }
    return std::make_shared<MTLRenderPipelineState>(descriptor);
}

std::shared_ptr<MTLSamplerState> MTLDevice::newSamplerStateWithDescriptor(
    const MTLSamplerDescriptor& descriptor) {
    return std::make_shared<MTLSamplerState>(descriptor);
}

std::shared_ptr<MTLDevice> MTLCreateSystemDefaultDevice() {
    static std::mutex mutex;
    static std::weak_ptr<MTLDevice> current;
    if (!defaultDeviceAvailable.load()) return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<MTLDevice> device = current.lock();
    if (!device) {
        device = std::make_shared<MTLDevice>();
        current = device;
    }
    return device;
}

void setSystemDefaultDeviceAvailable(bool available) {
    defaultDeviceAvailable.store(available);
}

bool systemDefaultDeviceAvailable() {
    return defaultDeviceAvailable.load();
}

// Layer and drawable -------------------------------------------------------------------------

void CAMetalDrawable::present() {
    if (auto held = layer_.lock()) held->didPresent(texture_);
}

std::shared_ptr<CAMetalLayer> CAMetalLayer::create() {
    return std::shared_ptr<CAMetalLayer>(new CAMetalLayer());
}

std::shared_ptr<MTLDevice> CAMetalLayer::device() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_;
}

void CAMetalLayer::setDevice(std::shared_ptr<MTLDevice> device) {
    std::lock_guard<std::mutex> lock(mutex_);
    device_ = std::move(device);
}

MTLPixelFormat CAMetalLayer::pixelFormat() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pixelFormat_;
}

void CAMetalLayer::setPixelFormat(MTLPixelFormat format) {
    std::lock_guard<std::mutex> lock(mutex_);
    pixelFormat_ = format;
}

bool CAMetalLayer::framebufferOnly() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return framebufferOnly_;
}

void CAMetalLayer::setFramebufferOnly(bool framebufferOnly) {
    std::lock_guard<std::mutex> lock(mutex_);
    framebufferOnly_ = framebufferOnly;
}

MTLSize CAMetalLayer::drawableSize() const {
    const quartzcore::CGRect rect = bounds();
    const double scale = contentsScale();
    const auto side = [scale](double points) {
        const double pixels = std::floor(points * scale);
        return pixels > 0 && pixels <= static_cast<double>(kMaximumTextureSide)
                   ? static_cast<std::size_t>(pixels)
                   : std::size_t{0};
    };
    return MTLSize{side(rect.size.width), side(rect.size.height), 1};
}

std::shared_ptr<CAMetalDrawable> CAMetalLayer::nextDrawable() {
    const MTLSize size = drawableSize();
    std::shared_ptr<MTLDevice> held = device();
    const MTLPixelFormat format = pixelFormat();
    if (!held || size.width == 0 || size.height == 0) return nullptr;
    auto texture = held->newTextureWithDescriptor(
        MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(format, size.width, size.height, false));
    if (!texture) return nullptr;
    return std::make_shared<CAMetalDrawable>(
        std::move(texture), std::static_pointer_cast<CAMetalLayer>(shared_from_this()));
}

std::uint64_t CAMetalLayer::presentCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return presents_;
}

std::shared_ptr<MTLTexture> CAMetalLayer::lastPresentedTexture() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastPresented_;
}

void CAMetalLayer::didPresent(std::shared_ptr<MTLTexture> texture) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++presents_;
    lastPresented_ = std::move(texture);
}

}  // namespace norvaso::metal
