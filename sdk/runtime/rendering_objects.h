#pragma once

#include <memory>
#include <utility>

struct ID3D11Device;

namespace norvaso::sdk {

// The native objects of one Metal frame, handed to Metal rendering plug-in modules. The device
// and the command encoder are held strongly (shared ownership of the platform layer's objects);
// the pixel format is the platform's numeric format code.
class MetalRenderingObjects {
public:
    MetalRenderingObjects(std::shared_ptr<void> device, std::shared_ptr<void> commandEncoder,
                          unsigned long pixelFormat)
        : device_(std::move(device)),
          commandEncoder_(std::move(commandEncoder)),
          pixelFormat_(pixelFormat) {}

    std::shared_ptr<void> getDevice() const { return device_; }
    std::shared_ptr<void> getCommandEncoder() const { return commandEncoder_; }
    unsigned long getPixelFormat() const { return pixelFormat_; }

private:
    std::shared_ptr<void> device_;
    std::shared_ptr<void> commandEncoder_;
    unsigned long pixelFormat_;
};

// Nothing here makes one; it exists for hosts that render with Direct3D 11.
class D3D11RenderingObjects {
public:
    explicit D3D11RenderingObjects(ID3D11Device* device) : device_(device) {}
    ID3D11Device* getDevice() const { return device_; }

private:
    ID3D11Device* device_;
};

}  // namespace norvaso::sdk
