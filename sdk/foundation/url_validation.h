#pragma once

#include <string>

namespace norvaso::common_code {

// True when the whole text is an acceptable absolute web address: scheme http, https or ftp;
// optional user information ending in "@"; a public dotted IPv4 address (private, loopback and
// link-local ranges refused) or a lower-case host name of at least two labels whose last label
// is two or more letters (bytes 0xA1..0xFF count as letters, so UTF-8 names pass as long as
// they avoid the bytes 0x80..0xA0), with an optional final dot; an optional port of 2 to 5
// digits; an optional path, query or fragment without white space.
//
// Decided in one pass without recursion, so any input length is safe.
bool validateUrl(const std::string& text);

}  // namespace norvaso::common_code
