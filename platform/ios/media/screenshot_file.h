#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gpu/rgba_image.h"

namespace norvaso::ios {

// Save option bits of a screenshot request.
inline constexpr unsigned kNVScreenshotSaveOptionCallDelegate = 1;
inline constexpr unsigned kNVScreenshotSaveOptionNoOverwrite = 2;

struct NVScreenshotFileResult {
    std::optional<std::string> path;  // the absolute path written
    std::string error;                // the failure's message when no path
};

// The PNG bytes of a screenshot (premultiplied RGBA, rows top first), with straight alpha as PNG
// files hold it; false when it cannot be encoded (an empty picture).
bool encodeScreenshotPng(const gpu::RgbaImage& picture, std::vector<unsigned char>& out);

// Writes a screenshot (premultiplied RGBA, rows top first) as a PNG file under `documents`, at
// `pathComponent` relative to it: a component with an extension other than "png" gets "png"
// instead; one without an extension is a folder, created with its missing parents (mode 0700),
// in which the file is named by the milliseconds since 1970 (`nowMilliseconds`). With
// kNVScreenshotSaveOptionNoOverwrite an existing file is not replaced.
//
// The component is outside input: an absolute path, a ".." component, or a path whose real
// location (links followed) leaves `documents` is refused, so nothing is ever written outside.
NVScreenshotFileResult writeScreenshotPng(const std::string& documents,
                                          const std::string& pathComponent,
                                          const gpu::RgbaImage& picture, unsigned saveOptions,
                                          const std::function<double()>& nowMilliseconds);

}  // namespace norvaso::ios
