#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace norvaso::testing {

// Names of things that are no regular file, for the table tests of every reader of outside
// names: each must be refused at once with a failure, never read, waited on or thrown over.
struct NonRegularFile {
    std::string kind;  // "folder", "FIFO" or "device"
    std::filesystem::path path;
};

// A folder and a FIFO (no writer ever opens it) made in `folder` under `name`'s stem with the
// kind appended ("<name>.folder", "<name>.fifo", keeping `name`'s extension last, so a reader
// that goes by the extension sees the one it expects), and the endless device /dev/zero.
std::vector<NonRegularFile> makeNonRegularFiles(const std::filesystem::path& folder, const std::string& name);

}  // namespace norvaso::testing
