#include "platform/ios/camera/capture_data_output_handler.h"

namespace pixelbuffer = norvaso::pixelbuffer;

void NVCaptureDataOutputHandlerOpenGLES::setupDataOutputTextureCache() {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    auto context = delegate->eaglContextForCaptureDataOutputHandler(*this);
    eaglCameraContext_ = context;
    dataHandler_ = delegate->openGLESCaptureDataOutputHandlerForCaptureDataOutputHandler(*this);
    videoTextureCache_ = pixelbuffer::GLTextureCache::create(context);
    if (!videoTextureCache_) return;
    if (context->API() == norvaso::eagl::EAGLRenderingAPI::OpenGLES2) {
        internalLumaFormat_ = 0x1903;  // GL_RED_EXT
        lumaFormat_ = 0x1903;
        internalChromaFormat_ = 0x8227;  // GL_RG_EXT
        chromaFormat_ = 0x8227;
    } else {
        internalLumaFormat_ = 0x8229;  // GL_R8
        lumaFormat_ = 0x1903;          // GL_RED
        internalChromaFormat_ = 0x822B;  // GL_RG8
        chromaFormat_ = 0x8227;          // GL_RG
    }
}

void NVCaptureDataOutputHandlerOpenGLES::destroyDataOutputTextureCache() {
    videoTextureCache_.reset();
    dataHandler_ = nullptr;
}

void NVCaptureDataOutputHandlerOpenGLES::processImageBuffer(pixelbuffer::PixelBuffer& buffer,
                                                            std::int64_t frameId) {
    if (!videoTextureCache_) return;
    const auto width = static_cast<GLsizei>(buffer.width());
    const auto height = static_cast<GLsizei>(buffer.height());
    pixelbuffer::GLTextureCacheTexture luma;
    if (videoTextureCache_->createTextureFromImage(buffer, GL_TEXTURE_2D, static_cast<GLint>(internalLumaFormat_),
                                                   width, height, lumaFormat_, GL_UNSIGNED_BYTE, 0,
                                                   &luma) != pixelbuffer::kCVReturnSuccess ||
        !luma) {
        return;
    }
    // Half size in single precision, truncated (641 wide gives 320).
    const auto chromaWidth = static_cast<GLsizei>(static_cast<float>(width) * 0.5f);
    const auto chromaHeight = static_cast<GLsizei>(static_cast<float>(height) * 0.5f);
    pixelbuffer::GLTextureCacheTexture chroma;
    if (videoTextureCache_->createTextureFromImage(buffer, GL_TEXTURE_2D, static_cast<GLint>(internalChromaFormat_),
                                                   chromaWidth, chromaHeight, chromaFormat_, GL_UNSIGNED_BYTE,
                                                   1, &chroma) != pixelbuffer::kCVReturnSuccess ||
        !chroma) {
        return;
    }
    if (dataHandler_) dataHandler_(frameId, luma, chroma);
    luma.release();
    chroma.release();
    videoTextureCache_->flush();
}

void NVCaptureDataOutputHandlerMetal::setupDataOutputTextureCache() {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    device_ = delegate->metalDeviceForCaptureDataOutputHandler(*this);
    dataHandler_ = delegate->metalCaptureDataOutputHandlerForCaptureDataOutputHandler(*this);
    videoTextureCache_ = pixelbuffer::MetalTextureCache::create(device_);
}

void NVCaptureDataOutputHandlerMetal::destroyDataOutputTextureCache() {
    videoTextureCache_.reset();
    device_.reset();
    dataHandler_ = nullptr;
}

void NVCaptureDataOutputHandlerMetal::processImageBuffer(pixelbuffer::PixelBuffer& buffer, std::int64_t frameId) {
    if (!videoTextureCache_) return;
    const std::size_t width = buffer.width();
    const std::size_t height = buffer.height();
    std::shared_ptr<norvaso::metal::MTLTexture> luma;
    if (videoTextureCache_->createTextureFromImage(buffer, norvaso::metal::MTLPixelFormatR8Unorm, width, height, 0,
                                                   &luma) != pixelbuffer::kCVReturnSuccess ||
        !luma) {
        return;
    }
    // Half size in single precision, truncated.
    const auto chromaWidth = static_cast<std::size_t>(static_cast<float>(width) * 0.5f);
    const auto chromaHeight = static_cast<std::size_t>(static_cast<float>(height) * 0.5f);
    std::shared_ptr<norvaso::metal::MTLTexture> chroma;
    if (videoTextureCache_->createTextureFromImage(buffer, norvaso::metal::MTLPixelFormatRG8Unorm, chromaWidth,
                                                   chromaHeight, 1, &chroma) != pixelbuffer::kCVReturnSuccess ||
        !chroma) {
        return;
    }
    if (dataHandler_) dataHandler_(frameId, luma, chroma);
    luma.reset();
    chroma.reset();
    videoTextureCache_->flush();
}
