#pragma once

#include <cstdint>

namespace norvaso::common_code {

// What one extraction may write: an entry whose size is above `maxEntryBytes` is refused, and
// once the entries would together pass `maxTotalBytes` that entry and every later one are
// refused. The defaults are far above any real model archive.
struct ZipExtractionLimits {
    std::uint64_t maxEntryBytes = std::uint64_t{256} << 20;
    std::uint64_t maxTotalBytes = std::uint64_t{512} << 20;
};

// Extracts whole zip archives (3D model archives among them) into a directory. One thread uses
// an instance at a time.
class ZipManager {
public:
    ZipManager() = default;
    ~ZipManager();
    ZipManager(const ZipManager&) = delete;
    ZipManager& operator=(const ZipManager&) = delete;

    // Opens the archive (closing one opened before). True when it opened, also for a zip
    // archive without entries.
    bool openFile(const char* path);

    // Extracts every entry below `destination`, creating it when missing. An entry whose name
    // would lead outside the destination is skipped; so is one that cannot be opened, written,
    // read in full or whose checksum does not match, and one above the size limit; no entry is
    // written past the size it declares (a partly written file is removed). Every other entry
    // is still extracted, until the limit of the whole extraction refuses the rest. True only
    // when every entry was extracted; false also when no archive is open or it has no entries.
    // `overwrite` has no effect.
    bool unzipFile(const char* destination, bool overwrite);

    void setLimits(const ZipExtractionLimits& limits) { limits_ = limits; }
    const ZipExtractionLimits& getLimits() const { return limits_; }

private:
    void* archive_ = nullptr;  // minizip's unzFile
    ZipExtractionLimits limits_;
};

}  // namespace norvaso::common_code
