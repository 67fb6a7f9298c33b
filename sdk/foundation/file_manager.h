#pragma once

#include <dirent.h>

#include <string>

namespace norvaso::common_code {

// What removeDirectory does with the directory itself once its contents are gone.
enum class DirectoryRemoveOption : int {
    KeepDirectory = 0,
    RemoveDirectory = 1,
};

// Directory and path-text helpers over the POSIX file system. Paths are UTF-8 texts; nothing
// here keeps state.
class FileManager {
public:
    FileManager() = delete;

    // Creates the directory and every missing parent with `mode` (before the process's
    // file-creation mask). 0 on success, also when the directory already exists; otherwise the
    // system error number.
    static int createDirectory(const std::string& path, unsigned short mode);
    // A directory stream for reading, or null.
    static DIR* openDirectory(const std::string& path);
    // 0 when `path` is a directory, 1 when it exists and is something else, 2 when it does
    // not exist.
    static int directoryExists(const std::string& path);
    // Creates the path with its parents (mode 0777) when nothing exists there. 0 when the path
    // exists or was created.
    static int ensureDirectoryExistence(const std::string& path);
    // Deletes the directory's regular files and, recursively, its subdirectories; anything
    // else, symbolic links above all, stays and is never followed. With RemoveDirectory the
    // directory itself goes too and the result is that removal's (0 or -1); otherwise the
    // directory stays and the result is -1. -1 when the directory cannot be opened.
    static int removeDirectory(const std::string& path, DirectoryRemoveOption option);

    // The text between the last "/" or "\" and the last "."; the whole text when there is no
    // ".", no separator, or the last separator follows the last ".".
    static std::string getFilenameFromURL(const std::string& url);
    // The text after the last "."; the whole text when there is none.
    static std::string getFileExtensionFromURL(const std::string& url);
    // The text before the last "/" or "\"; empty when there is none.
    static std::string getDirNameFromFilename(const std::string& path);
};

}  // namespace norvaso::common_code
