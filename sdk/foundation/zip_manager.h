#pragma once

namespace norvaso::common_code {

// Extracts whole zip archives (3D model archives among them) into a directory. One thread uses
// an instance at a time.
class ZipManager {
public:
    ZipManager() = default;
    ~ZipManager();
    ZipManager(const ZipManager&) = delete;
    ZipManager& operator=(const ZipManager&) = delete;

    // Opens the archive (closing one opened before). True when it opened.
    bool openFile(const char* path);

    // Extracts every entry below `destination`, creating it when missing. An entry whose name
    // would lead outside the destination is skipped; so is one that cannot be opened, written,
    // read in full or whose checksum does not match (a partly written file is removed). Every
    // other entry is still extracted. True only when every entry was extracted; false also when
    // no archive is open or it has no entries. `overwrite` has no effect.
    bool unzipFile(const char* destination, bool overwrite);

private:
    void* archive_ = nullptr;  // minizip's unzFile
};

}  // namespace norvaso::common_code
