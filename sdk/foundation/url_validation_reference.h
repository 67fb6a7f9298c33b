#pragma once

// For tests and fuzzing only: the URL expression that validateUrl decides, matched by
// std::regex, with the byte range 0xA1..0xFF standing for U+00A1..U+FFFF. std::regex recurses
// per character and backtracks, so it serves as the reference on short texts only.
#include <regex>
#include <string>

namespace norvaso::testing {

inline bool matchesReferenceExpression(const std::string& text) {
    static const std::regex expression(
        "^(?:(?:https?|ftp)://)"
        "(?:\\S+(?::\\S*)?@)?"
        "(?:"
        "(?!10(?:\\.\\d{1,3}){3})"
        "(?!127(?:\\.\\d{1,3}){3})"
        "(?!169\\.254(?:\\.\\d{1,3}){2})"
        "(?!192\\.168(?:\\.\\d{1,3}){2})"
        "(?!172\\.(?:1[6-9]|2\\d|3[0-1])(?:\\.\\d{1,3}){2})"
        "(?:[1-9]\\d?|1\\d\\d|2[01]\\d|22[0-3])"
        "(?:\\.(?:1?\\d{1,2}|2[0-4]\\d|25[0-5])){2}"
        "(?:\\.(?:[1-9]\\d?|1\\d\\d|2[0-4]\\d|25[0-4]))"
        "|"
        "(?:[a-z\xa1-\xff" "0-9](?:[a-z\xa1-\xff" "0-9-]*[a-z\xa1-\xff" "0-9])?)"
        "(?:\\.[a-z\xa1-\xff" "0-9](?:[a-z\xa1-\xff" "0-9-]*[a-z\xa1-\xff" "0-9])?)*"
        "(?:\\.(?:[a-z\xa1-\xff]{2,}))"
        "\\.?"
        ")"
        "(?::\\d{2,5})?"
        "(?:[/?#]\\S*)?$",
        std::regex::ECMAScript);
    return std::regex_match(text, expression);
}

}  // namespace norvaso::testing
