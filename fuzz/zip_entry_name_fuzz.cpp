// Entry names of hostile archives: an accepted name must stay below the destination, whatever
// mix of separators, dots, drive letters and NULs it holds.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/foundation/zip_entry_path.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// One level below its parent, also to a reader that splits on backslashes too.
bool safeComponent(const std::string& component) {
    if (component.empty() || component == "." || component.find('/') != std::string::npos ||
        component.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= component.size()) {
        std::size_t end = component.find('\\', start);
        if (end == std::string::npos) end = component.size();
        if (component.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const auto path = norvaso::common_code::ResolveZipEntryName(name);
    if (!path) return 0;

    check(!name.empty() && name.front() != '/' && name.front() != '\\');
    check(name.find('\0') == std::string_view::npos);
    check(!(name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':'));
    for (const std::string& directory : path->directories) check(safeComponent(directory));
    if (!path->isDirectory()) check(safeComponent(path->fileName));
    return 0;
}
