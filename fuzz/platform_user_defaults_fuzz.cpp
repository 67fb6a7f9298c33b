// Any bytes as the settings file: read, changed and written back; the result reads again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/shims/foundation/user_defaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using norvaso::foundation::UserDefaults;
    static const std::string path = [] {
        char folder[] = "/tmp/norvaso-fuzz-defaults-XXXXXX";
        if (::mkdtemp(folder) == nullptr) std::abort();
        return std::string(folder) + "/UserDefaults.json";
    }();
    ::unlink((path + ".unreadable").c_str());
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    UserDefaults defaults(path);
    const bool unreadable = defaults.loadError().has_value();
    (void)defaults.objectForKey("a");
    (void)defaults.stringForKey("a");
    (void)defaults.integerForKey("a");
    (void)defaults.doubleForKey("a");
    (void)defaults.boolForKey("a");
    if (!defaults.setObject("fuzz", "written")) return 0;
    UserDefaults again(path);
    if (again.loadError() || again.stringForKey("written") != std::string("fuzz")) std::abort();
    if (unreadable && ::access((path + ".unreadable").c_str(), F_OK) != 0) std::abort();
    return 0;
}
