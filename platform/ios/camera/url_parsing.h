#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/shims/foundation/url.h"

// The query parameters of a URL: none when it has no "?". The text after the first "?" (a
// fragment included) is split at every "&", each piece at "="; its first part is the key and
// its second the value, both percent-decoded, and a later key replaces an earlier one. A piece
// without "=", or one whose key or value does not decode (a "%" without two hex digits, bytes
// that are not UTF-8), is left out.
std::optional<std::map<std::string, std::string>> URLPatameters(
    const norvaso::foundation::Url& url);
// The same for a URL's absolute text.
std::optional<std::map<std::string, std::string>> URLPatameters(const std::string& absoluteString);
