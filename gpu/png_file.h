#pragma once

#include <string>

#include "gpu/rgba_image.h"
#include "sdk/foundation/error.h"

namespace norvaso::gpu {

// Writes `image` as an 8-bit RGBA PNG at `path` (replacing a file there), for tests and
// diagnostics. Fails with PngWrite when the image is empty, its pixels do not match its size,
// or the file cannot be written.
sdk::CallStatus writePng(const RgbaImage& image, const std::string& path);

}  // namespace norvaso::gpu
