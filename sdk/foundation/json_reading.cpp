#include "sdk/foundation/json_reading.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace norvaso::common_code {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exponents are saturated here: past it any mantissa the text can hold gives 0 or infinity
// either way.
constexpr std::int64_t kExponentLimit = 1'000'000'000'000;

// The end of a string starting at the quote `from`: after its closing quote, or the text's end.
std::size_t stringEnd(const std::string& text, std::size_t from) {
    std::size_t i = from + 1;
    while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    return std::min(i + 1, text.size());
}

// The end of a comment starting at `from` ("//" to the line's end, "/*" past "*/"), or `from`
// when none starts there.
std::size_t commentEnd(const std::string& text, std::size_t from) {
    if (text[from] != '/' || from + 1 >= text.size()) return from;
    if (text[from + 1] == '/') {
        const std::size_t end = text.find('\n', from + 2);
        return end == std::string::npos ? text.size() : end;
    }
    if (text[from + 1] == '*') {
        const std::size_t end = text.find("*/", from + 2);
        return end == std::string::npos ? text.size() : end + 2;
    }
    return from;
}

// Copies the number starting at `from` (a sign or a digit) to `out`, without its point when it
// has a fraction; returns where it ends.
std::size_t copyNumber(const std::string& text, std::size_t from, std::string& out) {
    std::size_t i = from;
    if (text[i] == '-') ++i;
    const std::size_t integerStart = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    const std::size_t integerEnd = i;
    const bool fraction = integerEnd > integerStart && i + 1 < text.size() && text[i] == '.' &&
                          isDigit(text[i + 1]);
    if (!fraction) {
        out.append(text, from, i - from);
        return i;
    }
    const std::size_t fractionStart = ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    const std::size_t fractionEnd = i;

    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool negative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
        const std::size_t digitsStart = j;
        for (; j < text.size() && isDigit(text[j]); ++j)
            exponent = std::min(exponent * 10 + (text[j] - '0'), kExponentLimit);
        if (j > digitsStart) {
            if (negative) exponent = -exponent;
            i = j;
        } else {
            exponent = 0;  // "1.5e" is no exponent: the reader sees the "e" as before
        }
    }

    std::string digits = text.substr(integerStart, integerEnd - integerStart) +
                         text.substr(fractionStart, fractionEnd - fractionStart);
    const std::size_t firstNonZero = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    out.append(text, from, integerStart - from);  // the sign
    out.append(digits, firstNonZero, std::string::npos);
    out += 'e';
    out += std::to_string(exponent - static_cast<std::int64_t>(fractionEnd - fractionStart));
    return i;
}

}  // namespace

std::string withNumbersWithoutPoint(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        std::size_t end = i;
        if (c == '"') {
            end = stringEnd(text, i);
        } else if (c == '/') {
            end = commentEnd(text, i);
        } else if (c == '-' || isDigit(c)) {
            i = copyNumber(text, i, out);
            continue;
        }
        if (end == i) end = i + 1;
        out.append(text, i, end - i);
        i = end;
    }
    return out;
}

bool parseJsonIgnoringLocale(const Json::CharReaderBuilder& settings, const std::string& text,
                             Json::Value& root) {
    const std::unique_ptr<Json::CharReader> reader(settings.newCharReader());
    return parseJsonIgnoringLocale(*reader, text, root);
}

bool parseJsonIgnoringLocale(Json::CharReader& reader, const std::string& text, Json::Value& root) {
    const std::string readable = withNumbersWithoutPoint(text);
    try {
        return reader.parse(readable.data(), readable.data() + readable.size(), &root, nullptr);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace norvaso::common_code
