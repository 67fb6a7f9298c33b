#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ostrel {

// Bounds on what reading one zip archive may decompress: archives are outside input, and a
// small archive can claim (and hold) gigabytes.
struct ImageArchiveLimits {
    std::uint64_t maxEntryBytes = std::uint64_t{64} << 20;   // one entry, uncompressed
    std::uint64_t maxTotalBytes = std::uint64_t{512} << 20;  // all entries together
};

// True when `path` opens as a zip archive (it is closed again at once).
bool isZipArchive(const std::string& path);

// Reads every entry of the zip archive at `path` in archive order and hands its full name (at
// most 255 characters) and content to `visit`. An entry whose content exceeds maxEntryBytes is
// not handed on and reading goes on; reaching maxTotalBytes stops reading and fails.
//
// The result is the status of the last step, as the archive's library gives it: 0 when every
// step succeeded or when an entry could not be opened (reading stops there: the entries handed
// on so far count), non-zero when the archive does not open, when an entry's header cannot be
// read, when moving to the next entry fails or when the last entry's content cannot be read.
int readImageArchive(const std::string& path, const ImageArchiveLimits& limits,
                     const std::function<void(const std::string& name, const std::vector<unsigned char>& bytes)>& visit);

}  // namespace ostrel
