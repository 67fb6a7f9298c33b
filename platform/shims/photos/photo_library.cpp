#include "platform/shims/photos/photo_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace norvaso::photos {
namespace {

namespace fs = std::filesystem;

std::string defaultFolder() {
    const char* pictures = std::getenv("XDG_PICTURES_DIR");
    if (pictures != nullptr && pictures[0] == '/') return (fs::path(pictures) / "Cellomar").string();
    const char* home = std::getenv("HOME");
    return (fs::path(home != nullptr ? home : "/tmp") / "Pictures" / "Cellomar").string();
}

foundation::PlatformError failure(int error, const std::string& what) {
    Json::Value info;
    info[foundation::PlatformError::kLocalizedDescriptionKey] = what + ": " + std::strerror(error);
    return foundation::PlatformError(PhotoLibrary::kErrorDomain, error, info);
}

}  // namespace

PhotoLibrary& PhotoLibrary::shared() {
    static PhotoLibrary library;
    return library;
}

void PhotoLibrary::setFolder(std::optional<std::string> folder) {
    std::lock_guard lock(mutex_);
    folder_ = std::move(folder);
}

std::string PhotoLibrary::folder() const {
    std::lock_guard lock(mutex_);
    return folder_ ? *folder_ : defaultFolder();
}

std::optional<std::string> PhotoLibrary::savePng(
    const std::vector<std::uint8_t>& png,
    const std::function<void(std::optional<foundation::PlatformError>)>& completion) {
    std::unique_lock lock(mutex_);
    const fs::path folder = folder_ ? *folder_ : defaultFolder();
    auto fail = [&](int error, const std::string& what) -> std::optional<std::string> {
        lock.unlock();
        if (completion) completion(failure(error, what));
        return std::nullopt;
    };
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(errno, "Could not make the photo library folder");
    }
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const fs::path file = folder / ("IMG_" + std::to_string(now) + "_" + std::to_string(counter_++) + ".png");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(errno, "Could not save the picture");
    size_t written = 0;
    while (written < png.size()) {
        const ssize_t n = ::write(fd, png.data() + written, png.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const int writeError = errno;
    if (::close(fd) != 0 || written != png.size()) {
        ::unlink(file.c_str());
        return fail(writeError != 0 ? writeError : EIO, "Could not save the picture");
    }
    lock.unlock();
    if (completion) completion(std::nullopt);
    return file.string();
}

}  // namespace norvaso::photos
