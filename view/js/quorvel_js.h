#pragma once

#include <string_view>

namespace norvaso::view {

// The scene library as UTF-8 JavaScript: the text injected into every page and frame of a
// world and served for the library's URLs.
std::string_view quorvelJavaScript();

}  // namespace norvaso::view
