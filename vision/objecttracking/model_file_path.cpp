#include "vision/objecttracking/model_file_path.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/local_file_access.h"
#include "vision/base/regular_file.h"

namespace ostrel {

namespace {

bool hasParentComponent(const std::string& name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = name.find('/', start);
        const std::size_t stop = end == std::string::npos ? name.size() : end;
        if (name.compare(start, stop - start, "..") == 0 && stop - start == 2) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

std::optional<std::string> canonicalFolder(const std::string& folder) {
    std::unique_ptr<char, decltype(&std::free)> resolved(
        realpath(folder.empty() ? "." : folder.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

}  // namespace

std::optional<std::string> resolveInsideFolder(const std::string& folder, const std::string& name) {
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos ||
        hasParentComponent(relative))
        return std::nullopt;
    const std::optional<std::string> root = canonicalFolder(folder);
    if (!root) return std::nullopt;
    const std::string candidate = (*root == "/" ? std::string() : *root) + "/" + relative;
    std::string canonical;
    if (norvaso::universal_sdk::resolveLocalPath(candidate, {*root}, canonical) != 0)
        return std::nullopt;
    return canonical;
}

template <typename Bytes>
bool readRegularFile(const std::string& path, Bytes& bytes, bool canonical) {
    bytes.clear();
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    const OwnedDescriptor file(canonical ? norvaso::universal_sdk::openCanonicalPathForReading(path)
                                    : openRegularFileForReading(path));
    return file.get() >= 0 && readWholeRegularFile(file.get(), bytes) == 0;
}

template bool readRegularFile(const std::string&, std::string&, bool);
template bool readRegularFile(const std::string&, std::vector<unsigned char>&, bool);

}  // namespace ostrel
