#include "platform/ios/media/screenshot_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace norvaso::ios {
namespace {

namespace fs = std::filesystem;

std::string invalidPath(const std::string& component) {
    return "Invalid or nil bundle path provided: '" + component + "'";
}

}  // namespace

bool encodeScreenshotPng(const gpu::RgbaImage& picture, std::vector<unsigned char>& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> straight(picture.pixels.begin(), picture.pixels.end());
    for (size_t i = 0; i + 3 < straight.size(); i += 4) {
        const unsigned a = straight[i + 3];
        for (int c = 0; c < 3; ++c) {
            straight[i + c] = a == 0 ? 0 : static_cast<unsigned char>(std::min(255u, (straight[i + c] * 255u + a / 2) / a));
        }
    }
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, straight.data(), 0, nullptr)) return false;
    out.resize(size);
    return png_image_write_to_memory(&image, out.data(), &size, 0, straight.data(), 0, nullptr) != 0;
}

namespace {

// Makes each missing folder of `relative` under `root` with mode 0700, never through a link.
bool makeFolders(const fs::path& root, const fs::path& relative, std::string& error) {
    fs::path at = root;
    for (const auto& part : relative) {
        at /= part;
        struct stat info {};
        if (::lstat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                error = std::strerror(ENOTDIR);
                return false;
            }
            continue;
        }
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
            error = std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool isInside(const fs::path& path, const fs::path& root) {
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error) return false;
    const fs::path realRoot = fs::canonical(root, error);
    if (error) return false;
    auto mismatch = std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
    return mismatch.first == realRoot.end();
}

}  // namespace

NVScreenshotFileResult writeScreenshotPng(const std::string& documents,
                                          const std::string& pathComponent,
                                          const gpu::RgbaImage& picture, unsigned saveOptions,
                                          const std::function<double()>& nowMilliseconds) {
    NVScreenshotFileResult result;
    if (pathComponent.empty() || pathComponent.front() == '/') {
        result.error = invalidPath(pathComponent);
        return result;
    }
    fs::path relative = fs::path(pathComponent).lexically_normal();
    for (const auto& part : relative) {
        if (part == "..") {
            result.error = invalidPath(pathComponent);
            return result;
        }
    }
    if (relative.has_filename() && relative.has_extension() && relative.extension() != ".png") {
        relative.replace_extension(".png");
    }
    const bool hasExtension = relative.has_filename() && relative.has_extension();
    const fs::path root(documents);
    fs::path full = root / relative;
    std::error_code ignored;
    if (!fs::exists(full, ignored) && !hasExtension) {
        std::string why;
        if (!makeFolders(root, relative.has_filename() ? relative : relative.parent_path(), why)) {
            result.error = "Error creating directory at path: '" + pathComponent + "'. Error: " + why;
            return result;
        }
    }
    if (fs::is_directory(full, ignored)) {
        char name[64];
        std::snprintf(name, sizeof name, "%.0f", nowMilliseconds());
        full /= std::string(name) + ".png";
    }
    // Links inside the documents folder must not carry the file elsewhere.
    if (fs::exists(full.parent_path(), ignored) && !isInside(full.parent_path(), root)) {
        result.error = invalidPath(pathComponent);
        return result;
    }
    std::vector<unsigned char> png;
    if (!encodeScreenshotPng(picture, png)) {
        result.error = "Could not encode the screenshot as PNG";
        return result;
    }
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    flags |= (saveOptions & kNVScreenshotSaveOptionNoOverwrite) ? O_EXCL : O_TRUNC;
    const int fd = ::open(full.c_str(), flags, 0644);
    if (fd < 0) {
        result.error = "Could not write '" + full.string() + "': " + std::strerror(errno);
        return result;
    }
    size_t written = 0;
    while (written < png.size()) {
        const ssize_t n = ::write(fd, png.data() + written, png.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (written != png.size() || !closed) {
        result.error = "Could not write '" + full.string() + "': " + std::strerror(errno);
        ::unlink(full.c_str());
        return result;
    }
    result.path = fs::absolute(full).lexically_normal().string();
    return result;
}

}  // namespace norvaso::ios
