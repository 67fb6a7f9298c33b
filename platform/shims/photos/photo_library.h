#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shims/foundation/platform_error.h"

namespace norvaso::photos {

// Stand-in for the device's photo library: a folder, $XDG_PICTURES_DIR/Cellomar (else
// ~/Pictures/Cellomar), or one that is configured. Saved pictures are PNG files with names of
// their own that never replace an existing file; the folder is made (mode 0700) on first save.
// A folder that cannot be written (read-only, missing parent) fails the save.
//
// Threads: any; saves are serialised.
class PhotoLibrary {
  public:
    static constexpr const char* kErrorDomain = "com.norvaso.platform.photos";

    static PhotoLibrary& shared();
    // None: the default folder.
    void setFolder(std::optional<std::string> folder);
    std::string folder() const;

    // Writes the PNG bytes and calls `completion` with the error, none on success, on the
    // calling thread. Answers the path written, none on failure.
    std::optional<std::string> savePng(const std::vector<std::uint8_t>& png,
                                       const std::function<void(std::optional<foundation::PlatformError>)>& completion);

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> folder_;
    std::uint64_t counter_ = 0;
};

}  // namespace norvaso::photos
