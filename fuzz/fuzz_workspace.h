#pragma once

// What the fuzz targets that read files share: a private folder for the whole run, removed when
// the run ends, and the input written to a file in it before each call.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace norvaso::fuzzing {

class FuzzWorkspace {
public:
    // `prefix` names the folder under the temporary folder ("<prefix>-XXXXXX").
    explicit FuzzWorkspace(const std::string& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
    }
    ~FuzzWorkspace() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    FuzzWorkspace(const FuzzWorkspace&) = delete;
    FuzzWorkspace& operator=(const FuzzWorkspace&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

// Replaces the file at `path` by the input's bytes; a file that cannot be written ends the run,
// since every later input would test nothing.
inline void writeInputFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

}  // namespace norvaso::fuzzing
