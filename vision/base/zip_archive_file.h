#pragma once

#include <minizip/unzip.h>

#include <string>

namespace ostrel {

// unzOpen64 for archives named from outside: the archive opens only when the path names a
// regular file (regular_file.h), so that a FIFO never blocks the reading thread. Null
// otherwise, as unzOpen64 gives for anything it cannot read; the caller closes the handle with
// unzClose.
unzFile openZipArchiveForReading(const std::string& path);

}  // namespace ostrel
