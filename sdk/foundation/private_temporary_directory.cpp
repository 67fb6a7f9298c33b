#include "sdk/foundation/private_temporary_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "sdk/foundation/file_manager.h"

namespace norvaso::common_code {

std::string privateTemporaryDirectory() {
    const char* configured = std::getenv("TMPDIR");
    std::string base = configured != nullptr && configured[0] == '/' ? configured : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string path = base + "/norvaso-" + std::to_string(::geteuid());

    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat info {};
    bool usable = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    if (usable && (info.st_mode & 077) != 0) usable = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return usable ? path : std::string();
}

bool ensurePrivateDirectory(const std::string& path) {
    if (path.empty()) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (FileManager::createDirectory(path, 0700) != 0) return false;
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return false;
    struct stat info {};
    bool usable = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    if (usable && (info.st_mode & S_ISVTX) != 0) {
        // A sticky folder is shared by design (/tmp, owned by root, is one): it is never narrowed,
        // which would lock every other user out of it, and it is not private.
        usable = false;
    } else if (usable && info.st_uid == ::geteuid()) {
        if ((info.st_mode & 077) != 0) usable = ::fchmod(fd, info.st_mode & 0700) == 0;
    } else if (usable) {
        usable = (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }
    ::close(fd);
    return usable;
}

}  // namespace norvaso::common_code
