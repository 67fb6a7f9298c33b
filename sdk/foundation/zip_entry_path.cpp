#include "sdk/foundation/zip_entry_path.h"

namespace norvaso::common_code {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool hasParentComponent(std::string_view name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::optional<ZipEntryPath> ResolveZipEntryName(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    if (isSeparator(name.front())) return std::nullopt;
    if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') return std::nullopt;
    if (hasParentComponent(name)) return std::nullopt;

    std::string converted(name);
    if (const auto backslash = converted.find('\\'); backslash != std::string::npos)
        converted[backslash] = '/';
    const bool directory = isSeparator(converted.back());

    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= converted.size()) {
        std::size_t end = converted.find('/', start);
        if (end == std::string::npos) end = converted.size();
        components.push_back(converted.substr(start, end - start));
        start = end + 1;
    }

    ZipEntryPath path;
    if (!directory) {
        path.fileName = std::move(components.back());
        components.pop_back();
        if (path.fileName.empty() || path.fileName == ".") return std::nullopt;
    }
    for (std::string& component : components)
        if (!component.empty() && component != ".") path.directories.push_back(std::move(component));
    return path;
}

}  // namespace norvaso::common_code
