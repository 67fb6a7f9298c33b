#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvaso::common_code {

// Where one archive entry lands below the extraction directory, as path components.
struct ZipEntryPath {
    std::vector<std::string> directories;  // to create or enter, outermost first
    std::string fileName;                  // empty for a directory entry

    bool isDirectory() const { return fileName.empty(); }
};

// Reads an entry name as the archive stores it. Archives come from URLs a world names, so the
// name must not lead anywhere but below the destination: empty names, names holding a NUL,
// absolute names, drive prefixes ("C:") and names with a ".." component are refused, "/" and
// "\" both counting as separators for that check. Accepted names are read the way archives
// written on Windows need: the first "\" becomes "/", and a name ending in "/" or "\" is a
// directory entry. Empty and "." components are dropped.
std::optional<ZipEntryPath> ResolveZipEntryName(std::string_view name);

}  // namespace norvaso::common_code
