// Any folder and file texts (split at the first line feed) as a screenshot's path under a
// temporary Documents folder: nothing is ever written outside it.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ios/media/screenshot_file.h"

namespace {

namespace fs = std::filesystem;

const fs::path& sandbox() {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "screenshot-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        fs::create_directories(fs::path(pattern) / "Documents");
        return fs::path(pattern);
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\n');
    const std::string folder = input.substr(0, cut);
    const std::string file = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    const std::string component = file.empty() ? folder : folder + "/" + file;
    norvaso::gpu::RgbaImage picture;
    picture.width = 2;
    picture.height = 1;
    picture.pixels.assign(8, 200);
    const fs::path documents = sandbox() / "Documents";
    const norvaso::ios::NVScreenshotFileResult result = norvaso::ios::writeScreenshotPng(
        documents.string(), component, picture, 3, [] { return 1.0; });
    if (result.path) {
        const fs::path written = fs::weakly_canonical(*result.path);
        const fs::path root = fs::canonical(documents);
        if (written.string().rfind(root.string() + "/", 0) != 0) std::abort();
    }
    for (const auto& entry : fs::directory_iterator(sandbox())) {
        if (entry.path().filename() != "Documents") std::abort();
    }
    // Keep the sandbox small: every run starts from an empty Documents folder.
    std::error_code ignored;
    fs::remove_all(documents, ignored);
    fs::create_directories(documents);
    return 0;
}
