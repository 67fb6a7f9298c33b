#include "vision/recognition/runtime/image_archive.h"

#include <minizip/unzip.h>

#include "vision/base/zip_archive_file.h"

namespace ostrel {
namespace {

constexpr int kReadPiece = 8192;
constexpr int kTotalExceeded = -1000;

struct Archive {
    explicit Archive(const std::string& path) : handle(openZipArchiveForReading(path)) {}
    ~Archive() {
        if (handle != nullptr) unzClose(handle);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile handle;
};

// Reads the open entry into `bytes` until the library reports the end (0) or an error (below
// 0), which is returned. Content beyond the entry cap is dropped and `oversized` set; the total
// cap ends the reading with kTotalExceeded.
int readEntry(unzFile archive, const ImageArchiveLimits& limits, std::uint64_t& total,
              std::vector<unsigned char>& bytes, bool& oversized) {
    unsigned char piece[kReadPiece];
    oversized = false;
    for (;;) {
        const int got = unzReadCurrentFile(archive, piece, kReadPiece);
        if (got <= 0) return got;
        total += static_cast<std::uint64_t>(got);
        if (total > limits.maxTotalBytes) return kTotalExceeded;
        if (oversized) continue;
        if (bytes.size() + static_cast<std::size_t>(got) > limits.maxEntryBytes) {
            oversized = true;
            std::vector<unsigned char>().swap(bytes);
            continue;
        }
        bytes.insert(bytes.end(), piece, piece + got);
    }
}

}  // namespace

bool isZipArchive(const std::string& path) {
    const Archive archive(path);
    return archive.handle != nullptr;
}

int readImageArchive(const std::string& path, const ImageArchiveLimits& limits,
                     const std::function<void(const std::string&, const std::vector<unsigned char>&)>& visit) {
    const Archive archive(path);
    if (archive.handle == nullptr) return UNZ_BADZIPFILE;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive.handle, &global) != UNZ_OK) return UNZ_BADZIPFILE;
    int status = unzGoToFirstFile(archive.handle);
    if (status != UNZ_OK) return global.number_entry == 0 ? UNZ_OK : status;

    std::uint64_t total = 0;
    std::vector<unsigned char> bytes;
    for (std::uint64_t index = 0; index < global.number_entry; ++index) {
        char name[256] = {};
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive.handle, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
            return 1;
        }
        if (unzOpenCurrentFile(archive.handle) != UNZ_OK) return 0;
        bytes.clear();
        bool oversized = false;
        status = readEntry(archive.handle, limits, total, bytes, oversized);
        unzCloseCurrentFile(archive.handle);
        if (status == kTotalExceeded) return status;
        if (!oversized) visit(std::string(name), bytes);
        if (index + 1 < global.number_entry) {
            status = unzGoToNextFile(archive.handle);
            if (status != UNZ_OK) return status;
        }
    }
    return status;
}

}  // namespace ostrel
