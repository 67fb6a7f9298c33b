#include "engine3d/base/file_helpers.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace gameplay {

namespace fs = std::filesystem;

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool directoryExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void splitFilePath(const std::string& path, std::string& dir, std::string& file) {
    const std::size_t backslash = path.rfind('\\');
    const std::size_t slash = path.rfind('/');
    std::size_t separator = std::string::npos;
    if (backslash != std::string::npos && slash != std::string::npos) {
        separator = backslash > slash ? backslash : slash;
    } else {
        separator = backslash != std::string::npos ? backslash : slash;
    }
    if (separator == std::string::npos) {
        dir.clear();
        file = path;
        return;
    }
    // Through copies: dir or file may be path itself.
    std::string before = path.substr(0, separator);
    std::string after = path.substr(separator + 1);
    dir = std::move(before);
    file = std::move(after);
}

std::string getFilePart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string getDirPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return 0;
    int count = 0;
    std::size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        position += to.size();
        ++count;
    }
    return count;
}

std::string replaceAll(const std::string& text, const std::string& from, const std::string& to) {
    std::string copy(text);
    replaceAll(copy, from, to);
    return copy;
}

bool createDirectory(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    return !error && fs::is_directory(path, error);
}

bool removeFile(const std::string& path) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return false;
    fs::remove_all(path, error);
    return !error;
}

bool removeDirectoryContent(const std::string& path) {
    std::error_code error;
    fs::directory_iterator entries(path, error);
    if (error) return false;
    for (const fs::directory_entry& entry : entries) {
        fs::remove_all(entry.path(), error);
        if (error) return false;
    }
    return true;
}

bool removeDirectoryAndContent(const std::string& path) {
    if (!removeDirectoryContent(path)) return false;
    std::error_code error;
    return fs::remove(path, error) && !error;
}

bool copyFile(const std::string& src, const std::string& dst) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(dst, error))) return false;
    fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    return !error;
}

bool copyAllFiles(const std::string& srcDir, const std::string& dstDir, bool createTarget) {
    if (createTarget && !directoryExists(dstDir) && !createDirectory(dstDir)) return false;
    std::error_code error;
    fs::directory_iterator entries(srcDir, error);
    if (error) return false;
    for (const fs::directory_entry& entry : entries) {
        if (!copyFile(entry.path().string(), (fs::path(dstDir) / entry.path().filename()).string())) return false;
    }
    return true;
}

bool directoryWritable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWOTH) != 0;
}

}  // namespace gameplay
