#pragma once

#include <cstdint>

namespace norvaso::common_code {

// What one extraction may write: an entry whose size is above `maxEntryBytes` is refused, and
// once the entries would together pass `maxTotalBytes` that entry and every later one are
// refused; an archive of more than `maxEntries` entries is refused (before anything is written
// when its directory says so). The defaults are far above any real model archive.
struct ZipExtractionLimits {
    std::uint64_t maxEntryBytes = std::uint64_t{256} << 20;
    std::uint64_t maxTotalBytes = std::uint64_t{512} << 20;
    std::uint64_t maxEntries = 10000;
};

// Why an extraction did not write every entry: the first refusal met, for a caller that tells
// its user what was refused. Entries that could not be read or written are no refusal.
enum class ZipRefusal {
    None,
    EntryOutside,    // a name leading outside the destination (or too long a path)
    EntryTooLarge,   // an entry above maxEntryBytes
    TooManyBytes,    // the entries together above maxTotalBytes
    TooManyEntries,  // more entries than maxEntries
};

// What the last extraction did: its first refusal, and the entries (files and folders) and
// bytes it wrote.
struct ZipExtractionReport {
    ZipRefusal refusal = ZipRefusal::None;
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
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
    // is still extracted, until the limit of the whole extraction refuses the rest, or the
    // limit of entries (then the rest too). True only when every entry was extracted; false also
    // when no archive is open or it has no entries. lastExtraction() tells what was refused and
    // written. `overwrite` has no effect.
    bool unzipFile(const char* destination, bool overwrite);

    void setLimits(const ZipExtractionLimits& limits) { limits_ = limits; }
    const ZipExtractionLimits& getLimits() const { return limits_; }
    const ZipExtractionReport& lastExtraction() const { return report_; }

private:
    void* archive_ = nullptr;  // minizip's unzFile
    ZipExtractionLimits limits_;
    ZipExtractionReport report_;
};

}  // namespace norvaso::common_code
