#include "vision/base/file_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "sdk/foundation/file_manager.h"
#include "sdk/foundation/system_shims.h"

namespace ostrel {

namespace {

enum class EntryKind { Directory, RegularFile, Other };

// Symbolic links count as what they are, not what they point to, so that a link cycle cannot
// make a walk endless.
EntryKind kindOf(const std::string& directory, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR: return EntryKind::Directory;
        case DT_REG: return EntryKind::RegularFile;
        case DT_UNKNOWN: break;
        default: return EntryKind::Other;
    }
    struct stat info {};
    if (lstat((directory + "/" + entry.d_name).c_str(), &info) != 0) return EntryKind::Other;
    if (S_ISDIR(info.st_mode)) return EntryKind::Directory;
    return S_ISREG(info.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle openDirectory(const std::string& path) {
    DirHandle handle(opendir(path.c_str()));
    if (!handle) std::printf("Error(%d) opening %s\n", errno, path.c_str());
    return handle;
}

bool hidden(const char* name) { return name[0] == '.'; }

std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

bool createDir(std::string path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return false;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    // Every level of the path, parents first.
    return norvaso::common_code::FileManager::createDirectory(path, 0777) == 0;
}

bool getFiles(std::string dir, std::vector<std::string>& out, bool recursive,
              std::string excluded) {
    DirHandle handle = openDirectory(dir);
    if (!handle) return false;
    bool everyDirectoryOpened = true;
    while (const dirent* entry = readdir(handle.get())) {
        if (hidden(entry->d_name)) continue;
        const std::string path = dir + "/" + entry->d_name;
        if (kindOf(dir, *entry) == EntryKind::Directory) {
            if (recursive && (excluded.empty() || excluded.find(entry->d_name) == std::string::npos))
                everyDirectoryOpened &= getFiles(path, out, recursive, excluded);
        } else {
            out.push_back(path);
        }
    }
    return everyDirectoryOpened;
}

bool getDirs(std::string dir, std::vector<std::string>& out, bool recursive) {
    DirHandle handle = openDirectory(dir);
    if (!handle) return false;
    bool everyDirectoryOpened = true;
    while (const dirent* entry = readdir(handle.get())) {
        if (hidden(entry->d_name) || kindOf(dir, *entry) != EntryKind::Directory) continue;
        const std::string path = dir + "/" + entry->d_name;
        if (recursive) everyDirectoryOpened &= getDirs(path, out, recursive);
        out.push_back(path);
    }
    return everyDirectoryOpened;
}

bool createFileList(const std::string& pattern, const std::vector<std::string>& extensions,
                    std::vector<std::string>& out) {
    std::string directory = pattern, filePattern;
    if (pattern.find_first_of("*?") != std::string::npos) {
        const std::size_t separator = pattern.find_last_of("/\\");
        if (separator == std::string::npos) {
            directory.assign(1, '.');
            filePattern = pattern;
        } else {
            directory = pattern.substr(0, separator);
            filePattern = pattern.substr(separator + 1);
        }
    }
    if (directory.empty() || (directory.back() != '/' && directory.back() != '\\')) directory += "/";

    struct stat info {};
    if (stat(directory.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) {
        std::sort(out.begin(), out.end());
        return true;
    }
    DIR* raw = opendir(directory.c_str());
    if (raw == nullptr) return false;
    DirHandle handle(raw);

    std::vector<std::string> wanted;
    for (const std::string& extension : extensions) wanted.push_back(upperCased(extension));
    while (const dirent* entry = readdir(handle.get())) {
        if (hidden(entry->d_name) || kindOf(directory, *entry) != EntryKind::RegularFile) continue;
        if (!filePattern.empty() && nv_fnmatch(filePattern.c_str(), entry->d_name) != 0) continue;
        const std::string path = directory + entry->d_name;
        const std::size_t dot = path.find_last_of('.');
        const std::string extension = dot == std::string::npos ? "" : upperCased(path.substr(dot + 1));
        if (wanted.empty() || std::find(wanted.begin(), wanted.end(), extension) != wanted.end())
            out.push_back(path);
    }
    std::sort(out.begin(), out.end());
    return true;
}

bool createImgList(const std::string& pattern, std::vector<std::string>& out) {
    return createFileList(pattern, {"JPG", "JPEG", "PNG"}, out);
}

}  // namespace ostrel
