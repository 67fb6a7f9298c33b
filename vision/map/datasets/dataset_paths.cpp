#include "vision/map/datasets/dataset_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "sdk/foundation/local_file_access.h"
#include "sdk/foundation/private_temporary_directory.h"
#include "vision/map/datasets/dataset_file_settings.h"

namespace ostrel {

namespace {

constexpr char kSaveSuffix[] = ".nvo";
constexpr int kTemporaryNameAttempts = 64;
constexpr std::time_t kStaleAfterSeconds = 60;

// The names between slashes; empty names and "." say nothing and are dropped.
struct Components {
    std::vector<std::string> names;
    bool hasParent = false;  // a ".." anywhere
};

Components componentsOf(const std::string& path) {
    Components parts;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t end = path.find('/', from);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(from, end - from);
        if (name == "..") parts.hasParent = true;
        if (!name.empty() && name != ".") parts.names.push_back(name);
        from = end + 1;
    }
    return parts;
}

bool startsWith(const std::vector<std::string>& names, const std::vector<std::string>& prefix) {
    if (prefix.size() > names.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (names[i] != prefix[i]) return false;
    return true;
}

std::optional<std::string> canonicalPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

std::string randomSuffix(std::mt19937& random) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(6, 'x');
    for (char& c : suffix) c = kLetters[pick(random)];
    return suffix;
}

// Whether `name` is one of the hidden files saves write before putting them in place:
// ".<target>.nvo.XXXXXX".
bool isSaveTemporary(const std::string& name) {
    const std::size_t suffix = sizeof kSaveSuffix - 1;
    const std::size_t random = 6;
    if (name.size() < 1 + 1 + suffix + 1 + random || name.front() != '.') return false;
    const std::size_t dot = name.size() - random - 1;
    if (name[dot] != '.' || name.compare(dot - suffix, suffix, kSaveSuffix) != 0) return false;
    for (std::size_t i = dot + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// Removes the hidden files of saves that ended before putting theirs in place (a save killed
// mid-way). A save in progress holds a lock on its file, and a file changed in the last minute
// is left alone too (a save takes its lock right after making the file).
void removeStaleTemporaries(int folder) {
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* directory = ::fdopendir(listing);
    if (directory == nullptr) {
        ::close(listing);
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (!isSaveTemporary(name)) continue;
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && now - info.st_mtime >= kStaleAfterSeconds &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            stale.push_back(name);
        ::close(fd);
    }
    ::closedir(directory);
    for (const std::string& name : stale) ::unlinkat(folder, name.c_str(), 0);
}

}  // namespace

int resolveDatasetLoadPath(const std::string& path, std::string& canonical) {
    const DatasetFileSettings settings = datasetFileSettings();
    std::vector<std::string> roots = settings.loadRoots;
    if (!settings.saveFolder.empty()) roots.push_back(settings.saveFolder);
    std::string resolved;
    const int error = norvaso::universal_sdk::resolveLocalPath(path, roots, resolved);
    if (error != 0) return error;
    // The readers open the file by its name; this open fails where a link was swapped in for a
    // part of it since the check, and tells why a file that is there cannot be read.
    errno = 0;
    const int fd = norvaso::universal_sdk::openCanonicalPathForReading(resolved);
    if (fd < 0) return errno != 0 ? errno : EACCES;
    // Collections are files: a folder fails the readers' streams, and a FIFO or device would
    // hold the loading thread for ever.
    struct stat info {};
    const int kind = ::fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    if (kind != 0) return kind;
    canonical = resolved;
    return 0;
}

DatasetSaveFile::DatasetSaveFile(const std::string& path) { prepare(path); }

void DatasetSaveFile::prepare(const std::string& path) {
    const std::size_t suffixLength = sizeof kSaveSuffix - 1;
    if (path.find('\0') != std::string::npos || path.size() < suffixLength ||
        path.compare(path.size() - suffixLength, suffixLength, kSaveSuffix) != 0)
        return refuse(EINVAL);
    const Components target = componentsOf(path);
    if (target.hasParent) return refuse(EACCES);

    const DatasetFileSettings settings = datasetFileSettings();
    if (settings.saveFolder.empty() || !norvaso::common_code::ensurePrivateDirectory(settings.saveFolder))
        return refuse(EACCES);
    const std::optional<std::string> folder = canonicalPath(settings.saveFolder);
    if (!folder) return refuse(errno != 0 ? errno : ENOENT);

    std::vector<std::string> below = target.names;
    if (path.front() == '/') {
        const std::vector<std::string> canonicalFolder = componentsOf(*folder).names;
        const std::vector<std::string> configuredFolder = componentsOf(settings.saveFolder).names;
        std::size_t drop = 0;
        if (startsWith(below, canonicalFolder)) {
            drop = canonicalFolder.size();
        } else if (settings.saveFolder.front() == '/' && startsWith(below, configuredFolder)) {
            drop = configuredFolder.size();
        } else {
            return refuse(EACCES);
        }
        below.erase(below.begin(), below.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    if (below.empty()) return refuse(EINVAL);

    folder_ = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return refuse(errno);
    for (std::size_t i = 0; i + 1 < below.size(); ++i) {
        const int next = ::openat(folder_, below[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(folder_);
        folder_ = next;
        if (folder_ < 0) return refuse(error);
    }
    name_ = below.back();
    removeStaleTemporaries(folder_);
    struct stat existing {};
    if (::fstatat(folder_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(existing.st_mode))
        return refuse(EACCES);

    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const std::string candidate = "." + name_ + "." + randomSuffix(random);
        file_ = ::openat(folder_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file_ >= 0) {
            temporaryName_ = candidate;
            // Held until the file is closed: tells later saves that this one is in progress.
            ::flock(file_, LOCK_EX | LOCK_NB);
            return;
        }
        if (errno != EEXIST) return refuse(errno);
    }
    refuse(EEXIST);
}

DatasetSaveFile::~DatasetSaveFile() {
    if (file_ >= 0) ::close(file_);
    if (!temporaryName_.empty()) ::unlinkat(folder_, temporaryName_.c_str(), 0);
    if (folder_ >= 0) ::close(folder_);
}

std::string DatasetSaveFile::writePath() const {
    return file_ >= 0 ? "/dev/fd/" + std::to_string(file_) : std::string();
}

bool DatasetSaveFile::commit() {
    if (file_ < 0) return false;
    bool written = ::fsync(file_) == 0;
    written = ::close(file_) == 0 && written;
    file_ = -1;
    if (!written || ::renameat(folder_, temporaryName_.c_str(), folder_, name_.c_str()) != 0) return false;
    temporaryName_.clear();
    return true;
}

void DatasetSaveFile::refuse(int error) {
    error_ = error != 0 ? error : EACCES;
    if (file_ >= 0) ::close(file_);
    file_ = -1;
}

}  // namespace ostrel
