#pragma once

#include <string>

// Directory and path helpers of the engine. Unlike FileSystem they take paths as they are:
// nothing is resolved against the resource path and no confinement root applies. The ones that
// change the disk (createDirectory, removeFile, ...) are never handed a name read from a model
// file. No messages: failures are false results.
namespace gameplay {

// stat succeeds and the entry is a regular file.
bool fileExists(const std::string& path);
// stat succeeds and the entry is a folder.
bool directoryExists(const std::string& path);

// Splits at the later of the last '\' and the last '/': dir before it, file after it; without
// either, dir is empty and file the whole path.
void splitFilePath(const std::string& path, std::string& dir, std::string& file);
// The text after the last '/', or the whole path.
std::string getFilePart(const std::string& path);
// The text before the last '/', or empty.
std::string getDirPart(const std::string& path);

// Replaces every occurrence of `from`, left to right, going on after each inserted
// replacement; answers the number of replacements. An empty `from` replaces nothing.
int replaceAll(std::string& text, const std::string& from, const std::string& to);
// The same on a copy, which is answered.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to);

// Makes the folder and any missing parents; true when the folder exists afterwards.
bool createDirectory(const std::string& path);
// Removes the file, or the folder with everything in it; false when nothing is there or the
// removal fails. A link is removed, not what it points to.
bool removeFile(const std::string& path);
// Removes every entry of the folder (hidden ones too); false when the folder cannot be listed
// or at the first entry that cannot be removed.
bool removeDirectoryContent(const std::string& path);
// Removes the folder's content, then the folder.
bool removeDirectoryAndContent(const std::string& path);
// Copies a file (or a folder with its content) to dst, which must not exist yet.
bool copyFile(const std::string& src, const std::string& dst);
// Copies every entry of srcDir (folders with their content) into dstDir under its own name;
// with createTarget, a missing dstDir is made first. False when srcDir cannot be listed or at
// the first entry that cannot be copied.
bool copyAllFiles(const std::string& srcDir, const std::string& dstDir, bool createTarget);
// stat succeeds and others may write (mode bit 0002).
bool directoryWritable(const std::string& path);

}  // namespace gameplay
