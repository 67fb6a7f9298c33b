#include "sdk/foundation/zip_manager.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/foundation/file_manager.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/zip_entry_path.h"

namespace norvaso::common_code {
namespace {

constexpr mode_t kDirectoryMode = 0775;
constexpr mode_t kFileMode = 0666;
constexpr unsigned kChunkSize = 4096;

// Owns one descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // close()'s own result: a failed close can mean lost data.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

// Enters (creating when missing) each directory below `root`, never through a symbolic link.
Fd openDirectories(int root, const std::vector<std::string>& directories) {
    Fd current(fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (const std::string& name : directories) {
        if (!current.valid()) break;
        if (mkdirat(current.get(), name.c_str(), kDirectoryMode) != 0 && errno != EEXIST)
            return Fd();
        current = Fd(openat(current.get(), name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// What became of one entry.
enum class EntryResult { Extracted, Failed, BudgetExhausted };

void noteRefusal(ZipExtractionReport& report, ZipRefusal refusal) {
    if (report.refusal == ZipRefusal::None) report.refusal = refusal;
}

// Copies the open entry into a new file `name` in `directory`, never past its declared size.
// The file is removed again when the entry cannot be read in full.
bool extractFile(unzFile archive, int directory, const std::string& name,
                 ZPOS64_T expectedSize) {
    Fd target(openat(directory, name.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!target.valid()) {
        unzCloseCurrentFile(archive);
        return false;
    }
    std::vector<char> buffer(kChunkSize);
    ZPOS64_T total = 0;
    bool ok = true;
    for (;;) {
        const int read = unzReadCurrentFile(archive, buffer.data(), kChunkSize);
        if (read == 0) break;
        // More data than declared: the size checked against the limits was a lie.
        if (read < 0 || static_cast<ZPOS64_T>(read) > expectedSize - total ||
            !writeAll(target.get(), buffer.data(), static_cast<std::size_t>(read))) {
            ok = false;
            break;
        }
        total += static_cast<ZPOS64_T>(read);
    }
    // A stream that ends early reads as a clean end; only the size tells.
    ok = ok && total == expectedSize;
    ok = target.close() && ok;
    // The checksum is only known once the whole entry was read.
    ok = unzCloseCurrentFile(archive) == UNZ_OK && ok;
    if (!ok) unlinkat(directory, name.c_str(), 0);
    return ok;
}

// Handles the current entry within the limits; `budget` is what the extraction may still
// write, and shrinks by what this entry wrote.
EntryResult extractEntry(unzFile archive, int destination, std::size_t destinationLength,
                         const ZipExtractionLimits& limits, std::uint64_t& budget,
                         ZipExtractionReport& report) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return EntryResult::Failed;
    std::string name(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(archive, &info, name.data(), name.size(), nullptr, 0, nullptr,
                                0) != UNZ_OK)
        return EntryResult::Failed;

    const auto path = ResolveZipEntryName(name);
    if (!path || destinationLength + 1 + name.size() >= PATH_MAX) {
        Logger::log(LoggerLevelWarning, category::FileSystem,
                    "Skipping archive entry whose name leads outside the destination (%zu bytes)",
                    name.size());
        noteRefusal(report, ZipRefusal::EntryOutside);
        return EntryResult::Failed;
    }
    if (!path->isDirectory()) {
        if (info.uncompressed_size > limits.maxEntryBytes) {
            Logger::log(LoggerLevelWarning, category::FileSystem,
                        "Skipping archive entry of %llu bytes (limit %llu)",
                        static_cast<unsigned long long>(info.uncompressed_size),
                        static_cast<unsigned long long>(limits.maxEntryBytes));
            noteRefusal(report, ZipRefusal::EntryTooLarge);
            return EntryResult::Failed;
        }
        if (info.uncompressed_size > budget) {
            Logger::log(LoggerLevelWarning, category::FileSystem,
                        "Archive passes its extraction limit of %llu bytes; the rest is refused",
                        static_cast<unsigned long long>(limits.maxTotalBytes));
            noteRefusal(report, ZipRefusal::TooManyBytes);
            return EntryResult::BudgetExhausted;
        }
    }
    if (unzOpenCurrentFile(archive) != UNZ_OK) return EntryResult::Failed;

    const Fd directory = openDirectories(destination, path->directories);
    if (path->isDirectory() || !directory.valid()) {
        unzCloseCurrentFile(archive);
        if (!directory.valid()) return EntryResult::Failed;
        ++report.entries;
        return EntryResult::Extracted;
    }
    if (!extractFile(archive, directory.get(), path->fileName, info.uncompressed_size))
        return EntryResult::Failed;
    budget -= info.uncompressed_size;
    ++report.entries;
    report.bytes += info.uncompressed_size;
    return EntryResult::Extracted;
}

// Whether the file at `path` is a zip archive without entries that starts with its end record
// (what zipfile and other writers make for an empty archive). minizip never looks for the end
// record at the first byte, so it refuses exactly these archives. Only a regular file is read,
// without blocking, and never more than one end record with its longest comment.
bool isArchiveWithoutEntries(const char* path) {
    constexpr std::size_t kEndRecordSize = 22;
    constexpr std::size_t kLongestComment = 0xFFFF;
    const Fd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return false;
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (info.st_size < static_cast<off_t>(kEndRecordSize) ||
        info.st_size > static_cast<off_t>(kEndRecordSize + kLongestComment))
        return false;
    unsigned char record[kEndRecordSize];
    std::size_t got = 0;
    while (got < kEndRecordSize) {
        const ssize_t n = read(fd.get(), record + got, kEndRecordSize - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    const auto u16 = [&](std::size_t at) { return unsigned{record[at]} | unsigned{record[at + 1]} << 8; };
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    };
    // Signature, this disk and the disk of the directory 0, no entries on either, an empty
    // directory at offset 0, and a comment that ends exactly at the end of the file.
    return u32(0) == 0x06054b50u && u16(4) == 0 && u16(6) == 0 && u16(8) == 0 && u16(10) == 0 &&
           u32(12) == 0 && u32(16) == 0 &&
           static_cast<off_t>(kEndRecordSize + u16(20)) == info.st_size;
}

}  // namespace

ZipManager::~ZipManager() {
    if (archive_ != nullptr) unzClose(archive_);
}

bool ZipManager::openFile(const char* path) {
    if (archive_ != nullptr) {
        unzClose(archive_);
        archive_ = nullptr;
    }
    if (path == nullptr) return false;
    archive_ = unzOpen64(path);
    // An archive without entries opens, with nothing to extract: unzipFile then fails as it does
    // for any archive without a first entry.
    if (archive_ == nullptr) return isArchiveWithoutEntries(path);
    unz_global_info64 global{};
    unzGetGlobalInfo64(archive_, &global);
    return true;
}

bool ZipManager::unzipFile(const char* destination, bool /*overwrite*/) {
    report_ = ZipExtractionReport();
    if (archive_ == nullptr || destination == nullptr || *destination == '\0') return false;
    // Entries cost a file each whatever their size: an archive that says it holds more than
    // the limit is refused before anything is written (and one that lies, when it gets there).
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive_, &global) == UNZ_OK && global.number_entry > limits_.maxEntries) {
        Logger::log(LoggerLevelWarning, category::FileSystem,
                    "Archive of %llu entries refused (limit %llu)",
                    static_cast<unsigned long long>(global.number_entry),
                    static_cast<unsigned long long>(limits_.maxEntries));
        noteRefusal(report_, ZipRefusal::TooManyEntries);
        return false;
    }
    if (unzGoToFirstFile(archive_) != UNZ_OK) return false;

    const std::string destinationPath = destination;
    FileManager::createDirectory(destinationPath, kDirectoryMode);
    const Fd root(open(destination, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return false;

    bool allExtracted = true;
    std::uint64_t budget = limits_.maxTotalBytes;
    for (std::uint64_t seen = 0;; ++seen) {
        if (seen >= limits_.maxEntries) {
            Logger::log(LoggerLevelWarning, category::FileSystem,
                        "Archive passes its limit of %llu entries; the rest is refused",
                        static_cast<unsigned long long>(limits_.maxEntries));
            noteRefusal(report_, ZipRefusal::TooManyEntries);
            return false;
        }
        const EntryResult result =
            extractEntry(archive_, root.get(), destinationPath.size(), limits_, budget, report_);
        if (result == EntryResult::BudgetExhausted) return false;
        if (result == EntryResult::Failed) allExtracted = false;
        const int next = unzGoToNextFile(archive_);
        if (next == UNZ_END_OF_LIST_OF_FILE) break;
        if (next != UNZ_OK) return false;
    }
    return allExtracted;
}

}  // namespace norvaso::common_code
