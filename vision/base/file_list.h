#pragma once

#include <string>
#include <vector>

// Directory and file-list utilities over plain POSIX calls.
namespace ostrel {

// Creates `path` and its missing parents (mode 0777). False when the path already exists or
// could not be created.
bool createDir(std::string path);

// Appends dir + "/" + name for every entry that is not a directory and whose name does not begin
// with "."; when `recursive`, descends into subdirectories not beginning with "." whose name is
// not part of `excluded` (when that is not empty). False when some directory could not be opened
// (reported on standard output); the walk goes on.
bool getFiles(std::string dir, std::vector<std::string>& out, bool recursive,
              std::string excluded);
// The same walk for directories: each subdirectory's own subdirectories (when `recursive`), then
// the subdirectory itself.
bool getDirs(std::string dir, std::vector<std::string>& out, bool recursive);

// Regular files of a directory, or of the directory part of a wildcard pattern ("*", "?")
// matching its file part, whose upper-cased extension is one of `extensions` (all when empty);
// names beginning with "." are left out. Appends directory + name and sorts `out`. False when
// the directory does not exist or cannot be opened.
bool createFileList(const std::string& pattern, const std::vector<std::string>& extensions,
                    std::vector<std::string>& out);
// createFileList for "JPG", "JPEG" and "PNG".
bool createImgList(const std::string& pattern, std::vector<std::string>& out);

}  // namespace ostrel
