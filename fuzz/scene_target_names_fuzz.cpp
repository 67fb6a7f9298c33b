// Target names of trackables against names of recognised targets. The input's first byte gives
// the length of the trackable's name (the bytes after it), the rest is the recognised target's
// name. A name with only "*" and "?" as pattern characters is matched by the glob walk, which
// must agree with the library's ECMAScript expression of the same name (the definition); any
// name is matched within its bounds, and a long recognised name (the remainder repeated) is
// matched without exhausting the stack.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "scene/tracking/target_name_pattern.h"

namespace {

using norvaso::sdk_core::TargetNamePattern;

bool byExpression(const std::string& pattern, const std::string& name) {
    std::string text = "^";
    for (const char c : pattern) text += c == '?' ? std::string(".") : c == '*' ? std::string(".*") : std::string(1, c);
    return std::regex_match(name, std::regex(text + "$", std::regex::ECMAScript | std::regex_constants::__polynomial));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t length = std::min<size_t>(data[0], size - 1);
    const std::string pattern(reinterpret_cast<const char*>(data + 1), length);
    const std::string name(reinterpret_cast<const char*>(data + 1 + length), size - 1 - length);
    const std::optional<TargetNamePattern> made = TargetNamePattern::make(pattern);
    if (!made) return 0;
    const bool matches = made->matches(name);
    if (made->isWildcard() && !made->isExpression() && name.size() <= 512 && matches != byExpression(pattern, name)) {
        std::fprintf(stderr, "glob walk disagrees: \"%s\" ~ \"%s\": %d\n", pattern.c_str(), name.c_str(), matches);
        std::abort();
    }
    if (!name.empty()) {
        std::string longName;
        while (longName.size() < 200000) longName += name;
        (void)made->matches(longName);
    }
    return 0;
}
