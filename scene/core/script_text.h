#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How values are written into the statements the engine hands the world's script. Texts come
// from outside (server answers, downloaded collections, pages) and become string literals that
// cannot end early; numbers never depend on the process's locale.
namespace norvaso::sdk_core::script_text {

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one per maximal invalid
// subpart); valid text comes back unchanged.
std::string repairUtf8(std::string_view text);

// The text as one line of a log may show it: invalid UTF-8 replaced as repairUtf8 does; line
// breaks, tabs, the other C0 and C1 control characters, DEL, U+2028 and U+2029 written as
// escapes (\n, \r, \t, \xNN, \uNNNN), so that outside text can neither start a line of its
// own nor steer a terminal; any other character as it is. Longer than `maxBytes`, it is cut at
// a character boundary and ends with "...".
std::string logText(std::string_view text, size_t maxBytes = std::string_view::npos);

// Appends the text as a string literal between `quote` characters (a double or a single
// quote): the quote, backslash, control characters, U+2028 and U+2029 escaped, invalid UTF-8
// replaced; any other character as it is. With the double quote this is a JSON string too.
void appendStringLiteral(std::string& out, std::string_view text, char quote = '"');

// Appends the value as the C conversion %.<precision>g writes it in the classic locale; not
// finite: NaN, Infinity, -Infinity (what the script reads as those numbers).
void appendGeneral(std::string& out, double value, int precision = 6);

void appendInteger(std::string& out, int64_t value);
void appendUnsigned(std::string& out, uint64_t value);

// Appends the value as the JSON library writes a double: 17 significant digits, ".0" after a
// whole number, null for NaN, 1e+9999 and -1e+9999 for the infinities.
void appendJsonDouble(std::string& out, double value);

// The JSON text parsed strictly (one complete value, nothing after it) and written back
// compactly, or "{}" when it does not parse.
std::string compactJsonOrEmptyObject(std::string_view text);

}  // namespace norvaso::sdk_core::script_text
