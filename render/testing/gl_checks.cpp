#include "render/testing/gl_checks.h"

#include <GLES3/gl32.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "gpu/png_file.h"

namespace norvaso::render::testing {

gpu::RgbaImage readBoundFramebuffer(int width, int height) {
    gpu::RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(image.rowBytes() * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> rows(image.pixels.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    for (int row = 0; row < height; ++row) {
        std::memcpy(image.pixels.data() + static_cast<std::size_t>(row) * image.rowBytes(),
                    rows.data() + static_cast<std::size_t>(height - 1 - row) * image.rowBytes(),
                    image.rowBytes());
    }
    return image;
}

gpu::RgbaImage flatImage(int width, int height, std::array<std::uint8_t, 4> colour) {
    gpu::RgbaImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) {
        image.pixels.insert(image.pixels.end(), colour.begin(), colour.end());
    }
    return image;
}

::testing::AssertionResult imagesMatch(const gpu::RgbaImage& actual, const gpu::RgbaImage& expected,
                                       int tolerance, const std::string& name) {
    if (actual.width != expected.width || actual.height != expected.height ||
        actual.pixels.size() != expected.pixels.size()) {
        return ::testing::AssertionFailure()
               << name << ": picture is " << actual.width << " x " << actual.height
               << ", expected " << expected.width << " x " << expected.height;
    }
    int worst = 0;
    int worstX = 0;
    int worstY = 0;
    gpu::RgbaImage difference = actual;
    for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
        const int d = std::abs(int(actual.pixels[i]) - int(expected.pixels[i]));
        difference.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(d);
        if (d > worst) {
            worst = d;
            worstX = static_cast<int>(i / 4) % actual.width;
            worstY = static_cast<int>(i / 4) / actual.width;
        }
    }
    if (worst <= tolerance) return ::testing::AssertionSuccess();
    const char* folder = std::getenv("NORVASO_TEST_ARTIFACT_DIR");
    const std::filesystem::path out =
        folder != nullptr ? std::filesystem::path(folder)
                          : std::filesystem::temp_directory_path() / "norvaso-artifacts";
    std::error_code ignored;
    std::filesystem::create_directories(out, ignored);
    const std::filesystem::path picture = out / (name + ".png");
    const std::filesystem::path diff = out / (name + "_difference.png");
    gpu::writePng(actual, picture.string());
    gpu::writePng(difference, diff.string());
    return ::testing::AssertionFailure()
           << name << ": a channel differs by " << worst << " (tolerance " << tolerance
           << ") at (" << worstX << ", " << worstY << "); wrote " << picture << " and " << diff;
}

void GlErrorWatch::installOnCurrentContext() {
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(reinterpret_cast<GLDEBUGPROC>(&GlErrorWatch::callback), this);
}

std::vector<std::string> GlErrorWatch::errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}

void GlErrorWatch::callback(unsigned, unsigned type, unsigned, unsigned, int length,
                            const char* message, const void* user) {
    if (type != GL_DEBUG_TYPE_ERROR) return;
    auto* watch = static_cast<GlErrorWatch*>(const_cast<void*>(user));
    std::lock_guard<std::mutex> lock(watch->mutex_);
    watch->errors_.emplace_back(message, length >= 0 ? static_cast<std::size_t>(length)
                                                     : std::strlen(message));
}

}  // namespace norvaso::render::testing
