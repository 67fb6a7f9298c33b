// World values of a page through the world URL's resolution against a small bundle: whatever
// the text, a bundle lookup answers nothing or a file URL of a regular file inside the bundle.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/norvaso_plugin.h"
#include "platform/shims/foundation/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = [] {
        char folder[] = "/tmp/app_world_value_XXXXXX";
        static std::string made;
        made = mkdtemp(folder) != nullptr ? folder : "/tmp/app_world_value";
        std::filesystem::create_directories(made);
        std::atexit([] { std::filesystem::remove_all(made); });
        mkdir((made + "/bundle").c_str(), 0700);
        mkdir((made + "/bundle/www").c_str(), 0700);
        mkdir((made + "/bundle/www/world").c_str(), 0700);
        std::ofstream(made + "/bundle/www/world/index.html") << "w";
        std::ofstream(made + "/bundle/index") << "i";
        std::ofstream(made + "/secret.html") << "s";
        symlink((made + "/secret.html").c_str(), (made + "/bundle/www/link.html").c_str());
        std::ofstream(made + "/bundle/Info.json") << R"({"NVBrenvikPluginLocalPathPrefix":"mydir"})";
        NVNorvasoPlugin::setMainBundle(norvaso::foundation::Bundle::bundleWithPath(made + "/bundle").value);
        char* real = realpath((made + "/bundle").c_str(), nullptr);
        std::string resolved = real != nullptr ? real : made + "/bundle";
        free(real);
        return resolved;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto url = NVNorvasoPlugin::quorvelWorldURLFromString(Json::Value(text));
    if (url) {
        const auto parsed = norvaso::foundation::Url::fromString(*url);
        if (!parsed || parsed->scheme() != "file") __builtin_trap();
        const std::string path = parsed->path();
        if (path.compare(0, root.size() + 1, root + "/") != 0) __builtin_trap();
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) __builtin_trap();
    }
    // The whole resolution and the prefix: never a crash, web URLs unchanged.
    const auto resolved = NVNorvasoPlugin::resolveWorldURL(Json::Value(text));
    if (resolved && resolved->rfind("file:", 0) != 0 && *resolved != text) __builtin_trap();
    return 0;
}
