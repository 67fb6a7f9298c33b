#include "sdk/foundation/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace norvaso::common_code {
namespace {

// mkdir that treats an existing directory as success.
int makeOneDirectory(const std::string& path, unsigned short mode) {
    if (mkdir(path.c_str(), mode) == 0) return 0;
    const int error = errno;
    if (error == EEXIST) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
    }
    return error;
}

// Empties the directory open as `dirFd`. Entries are examined without following links, and
// subdirectories are entered relative to their parent's descriptor, so a link placed anywhere
// in the tree never leads out of it. The listing is read before descending, so one descriptor
// per level is held.
void removeContents(int dirFd) {
    std::vector<std::string> names;
    const int listFd = dup(dirFd);
    if (listFd < 0) return;
    DIR* dir = fdopendir(listFd);
    if (dir == nullptr) {
        close(listFd);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    closedir(dir);

    for (const std::string& name : names) {
        struct stat info {};
        if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(info.st_mode)) {
            unlinkat(dirFd, name.c_str(), 0);
        } else if (S_ISDIR(info.st_mode)) {
            const int child =
                openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) continue;
            removeContents(child);
            close(child);
            unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        }
    }
}

std::string::size_type lastSeparator(const std::string& text) {
    return text.find_last_of("/\\");
}

}  // namespace

int FileManager::createDirectory(const std::string& path, unsigned short mode) {
    if (path.empty()) return ENOENT;
    for (std::string::size_type slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (path[slash - 1] == '/') continue;  // "a//b"
        // A parent that cannot be made shows up as the failure of the next level.
        makeOneDirectory(path.substr(0, slash), mode);
    }
    return makeOneDirectory(path, mode);
}

DIR* FileManager::openDirectory(const std::string& path) {
    return opendir(path.c_str());
}

int FileManager::directoryExists(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 2;
    return S_ISDIR(info.st_mode) ? 0 : 1;
}

int FileManager::ensureDirectoryExistence(const std::string& path) {
    if (directoryExists(path) != 2) return 0;
    return createDirectory(path, 0777);
}

int FileManager::removeDirectory(const std::string& path, DirectoryRemoveOption option) {
    // The caller names the directory; only what lies inside it is treated as untrusted.
    const int dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return -1;
    removeContents(dirFd);
    close(dirFd);
    if (option != DirectoryRemoveOption::RemoveDirectory) return -1;
    return rmdir(path.c_str()) == 0 ? 0 : -1;
}

std::string FileManager::getFilenameFromURL(const std::string& url) {
    const auto dot = url.rfind('.');
    const auto separator = lastSeparator(url);
    if (dot == std::string::npos || separator == std::string::npos || separator > dot) return url;
    return url.substr(separator + 1, dot - separator - 1);
}

std::string FileManager::getFileExtensionFromURL(const std::string& url) {
    const auto dot = url.rfind('.');
    if (dot == std::string::npos) return url;
    return url.substr(dot + 1);
}

std::string FileManager::getDirNameFromFilename(const std::string& path) {
    const auto separator = lastSeparator(path);
    if (separator == std::string::npos) return {};
    return path.substr(0, separator);
}

}  // namespace norvaso::common_code
