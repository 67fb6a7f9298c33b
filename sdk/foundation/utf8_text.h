#pragma once

#include <string_view>

namespace norvaso::common_code {

// Whether a text is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates and nothing above U+10FFFF. Texts from outside (device profiles, URL
// queries, a page's messages) are checked with it before they are stored or passed on, since a
// text that is not would come back changed.
bool isWellFormedUtf8(std::string_view text);

}  // namespace norvaso::common_code
