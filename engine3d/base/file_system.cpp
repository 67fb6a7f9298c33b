#include "engine3d/base/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>

#include "engine3d/base/file_stream.h"
#include "engine3d/base/properties.h"
#include "sdk/foundation/local_file_access.h"

namespace gameplay {

namespace {

struct FileSystemState {
    std::string resourcePath = "./";
    std::string assetPath;
    std::map<std::string, std::string> aliases;
    bool hasRoot = false;
    std::string root;
};

FileSystemState& state() {
    static FileSystemState value;
    return value;
}

// ---- Confinement -------------------------------------------------------------------------

std::string absoluteOf(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return std::string();
    std::string absolute(cwd);
    std::free(cwd);
    return absolute + "/" + path;
}

// The canonical form (links resolved) of a full path that exists and lies in or below the
// root; nothing for every other path, whether it exists or not.
std::optional<std::string> confined(const std::string& fullPath) {
    const std::string absolute = absoluteOf(fullPath);
    std::string canonical;
    if (absolute.empty() ||
        norvaso::universal_sdk::resolveLocalPath(absolute, {state().root}, canonical) != 0)
        return std::nullopt;
    return canonical;
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A file descriptor opened with O_NONBLOCK (so that a FIFO does not wait for a writer) as a
// blocking FILE* of a regular file; null, with the descriptor closed, for anything else.
std::FILE* regularFileStream(int fd, const char* mode) {
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) ::close(fd);
    return file;
}

// The open(2) flags of an fopen mode, or -1 for a mode fopen would refuse.
int openFlagsOf(const char* mode) {
    const bool update = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        return update ? O_RDWR : O_RDONLY;
    case 'w':
        return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a':
        return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
        return -1;
    }
}

// fopen of a full path inside the root. Reading follows no link on the way to the canonical
// path; writing needs the folder inside the root and follows no link in the last component.
std::FILE* openConfined(const std::string& fullPath, const char* mode) {
    const int flags = openFlagsOf(mode);
    if (flags < 0) return nullptr;
    constexpr int kCommon = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

    if (const std::optional<std::string> canonical = confined(fullPath)) {
        const int fd = flags == O_RDONLY
                           ? norvaso::universal_sdk::openCanonicalPathForReading(*canonical)
                           : ::open(canonical->c_str(), (flags & ~O_CREAT) | kCommon);
        return regularFileStream(fd, mode);
    }
    if ((flags & O_CREAT) == 0) return nullptr;

    // A file to be made: its folder must lie inside the root, its name be a plain name.
    const std::string absolute = absoluteOf(fullPath);
    const std::size_t slash = absolute.rfind('/');
    if (slash == std::string::npos) return nullptr;
    const std::string name = absolute.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return nullptr;
    const std::optional<std::string> folder = confined(slash == 0 ? "/" : absolute.substr(0, slash));
    if (!folder) return nullptr;
    const int fd = ::open((*folder + "/" + name).c_str(), flags | kCommon, 0666);
    return regularFileStream(fd, mode);
}

bool startsWithDot(const char* name) { return name[0] == '.'; }

}  // namespace

void getFullPath(const char* path, std::string& fullPath) {
    if (path == nullptr) path = "";
    if (FileSystem::isAbsolutePath(path)) {
        fullPath.assign(path);
    } else {
        fullPath.assign(state().resourcePath);
        fullPath += FileSystem::resolvePath(path);
    }
}

FileSystem::Root::Root(const std::string& folder)
    : _hadRoot(state().hasRoot), _previous(state().root) {
    state().hasRoot = true;
    state().root = absoluteOf(folder);
}

FileSystem::Root::~Root() {
    state().hasRoot = _hadRoot;
    state().root = _previous;
}

void FileSystem::setResourcePath(const char* path) { state().resourcePath = path != nullptr ? path : ""; }

const char* FileSystem::getResourcePath() { return state().resourcePath.c_str(); }

void FileSystem::loadResourceAliases(const char* aliasFilePath) {
    std::unique_ptr<Properties> properties(Properties::create(aliasFilePath));
    if (!properties) return;
    while (Properties* aliases = properties->getNextNamespace()) loadResourceAliases(aliases);
}

void FileSystem::loadResourceAliases(Properties* properties) {
    if (properties == nullptr) return;
    while (const char* name = properties->getNextProperty()) {
        const char* value = properties->getString();
        state().aliases[name] = value != nullptr ? value : "";
    }
}

std::string FileSystem::displayFileDialog(std::size_t, const char*, const char*, const char*, const char*) {
    return std::string();
}

const char* FileSystem::resolvePath(const char* path) {
    if (path != nullptr && path[0] == '@' && path[1] != '\0') {
        const auto alias = state().aliases.find(path + 1);
        if (alias != state().aliases.end()) return alias->second.c_str();
    }
    return path;
}

bool FileSystem::listFiles(const char* dirPath, std::vector<std::string>& files) {
    if (dirPath == nullptr) return false;
    std::string folder;
    getFullPath(dirPath, folder);
    if (state().hasRoot) {
        const std::optional<std::string> canonical = confined(folder);
        if (!canonical) return false;
        folder = *canonical;
    }

    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir((folder + "/.").c_str()), &::closedir);
    if (!directory) return false;
    while (const dirent* entry = ::readdir(directory.get())) {
        if (startsWithDot(entry->d_name)) continue;
        const std::string path = folder + "/" + entry->d_name;
        if (state().hasRoot) {
            const std::optional<std::string> canonical = confined(path);
            if (!canonical || !isRegularFile(*canonical)) continue;
        } else {
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        }
        files.emplace_back(entry->d_name);
    }
    return true;
}

bool FileSystem::fileExists(const char* filePath) {
    if (filePath == nullptr) return false;
    std::string fullPath;
    getFullPath(filePath, fullPath);
    if (state().hasRoot) {
        const std::optional<std::string> canonical = confined(fullPath);
        return canonical && isRegularFile(*canonical);
    }
    struct stat info {};
    return ::stat(fullPath.c_str(), &info) == 0;
}

Stream* FileSystem::open(const char* path, std::size_t streamMode) {
    const bool writing = (streamMode & WRITE) != 0;
    std::FILE* file = openFile(path, writing ? "wb" : "rb");
    if (file == nullptr) return nullptr;
    return new FileStream(file, !writing, writing);
}

std::FILE* FileSystem::openFile(const char* filePath, const char* mode) {
    if (filePath == nullptr || mode == nullptr) return nullptr;
    std::string fullPath;
    getFullPath(filePath, fullPath);
    if (state().hasRoot) return openConfined(fullPath, mode);
    return std::fopen(fullPath.c_str(), mode);
}

char* FileSystem::readAll(const char* filePath, int* fileSize) {
    std::unique_ptr<Stream> stream(open(filePath));
    if (!stream) return nullptr;
    const std::size_t size = stream->length();
    if (size >= static_cast<std::size_t>(INT_MAX)) return nullptr;

    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 1]);
    if (!buffer) return nullptr;
    if (stream->read(buffer.get(), 1, size) != size) return nullptr;
    buffer[size] = '\0';
    if (fileSize != nullptr) *fileSize = static_cast<int>(size);
    return buffer.release();
}

bool FileSystem::isAbsolutePath(const char* filePath) { return filePath != nullptr && filePath[0] == '/'; }

void FileSystem::setAssetPath(const char* path) { state().assetPath = path != nullptr ? path : ""; }

const char* FileSystem::getAssetPath() { return state().assetPath.c_str(); }

void FileSystem::createFileFromAsset(const char*) {}

std::string FileSystem::getDirectoryName(const char* path) {
    if (path == nullptr || path[0] == '\0') return std::string();
    std::string copy(path);
    std::string directory(::dirname(copy.data()));
    directory += '/';
    return directory;
}

std::string FileSystem::getExtension(const char* path) {
    if (path == nullptr) return std::string();
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr) return std::string();
    std::string extension(dot);
    for (char& c : extension) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return extension;
}

void FileSystem::reset() {
    FileSystemState& current = state();
    current.resourcePath = "./";
    current.assetPath.clear();
    current.aliases.clear();
    current.hasRoot = false;
    current.root.clear();
}

}  // namespace gameplay
