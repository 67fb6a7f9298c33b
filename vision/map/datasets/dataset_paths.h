#pragma once

#include <string>

namespace ostrel {

// Resolves a path named for loading a collection file against the settings in effect
// (dataset_file_settings.h). 0 with `canonical` set (links resolved) when the path is absolute
// and the file lies in or below a load root or the save folder, is a regular file, and a
// reading open of it without following links succeeds. Otherwise the system error number:
// EACCES for every path refused or outside those folders, whether it exists or not; for a path
// inside them, that of the resolution or the open (ENOENT, ...), EISDIR for a folder and EINVAL
// for any other kind of file that is not a regular one (a FIFO, a device).
int resolveDatasetLoadPath(const std::string& path, std::string& canonical);

// The new file a map collection is saved to, standing in for its target until commit().
//
// The target is named by a path from outside: a relative path is taken below the save folder,
// an absolute one must lie in or below it (as configured or with its links resolved). Refused:
// an empty path, a NUL, a ".." component, a name without the ".nvo" suffix, a folder on the way
// that is a link or missing, and a target that exists but is not a regular file (a link
// included). Nothing is created for a refused path.
//
// An accepted target gets a new hidden file beside it (".<name>.XXXXXX", created exclusively,
// never through a link, locked while the save runs), into which the caller writes through
// writePath(). commit() moves it into place in one step, so the target holds either its old
// content or the complete new one. Hidden files that earlier saves of the folder left behind
// (killed before their commit: unlocked, unchanged for a minute) are removed first.
class DatasetSaveFile {
public:
    explicit DatasetSaveFile(const std::string& path);
    // Removes the new file unless it was committed.
    ~DatasetSaveFile();
    DatasetSaveFile(const DatasetSaveFile&) = delete;
    DatasetSaveFile& operator=(const DatasetSaveFile&) = delete;

    // False when the path was refused or the new file could not be created.
    bool isOpen() const { return file_ >= 0; }
    // Why the path was refused or the file not created: a system error number; 0 when open.
    int error() const { return error_; }
    // A name of the new file itself ("/dev/fd/<n>"), so that writing reaches it whatever
    // happens to names in the folder meanwhile. Empty when not open.
    std::string writePath() const;
    // Flushes the new file to the disk and renames it to the target. False (the new file
    // removed, the target untouched) when any step fails or the file is not open.
    bool commit();

private:
    void prepare(const std::string& path);
    void refuse(int error);

    int folder_ = -1;  // the target's folder
    int file_ = -1;    // the new file
    std::string name_;
    std::string temporaryName_;
    int error_ = 0;
};

}  // namespace ostrel
