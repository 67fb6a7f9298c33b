#include "sdk/foundation/url_validation.h"

#include <cstddef>
#include <string_view>

namespace norvaso::common_code {
namespace {

// The address grammar is a web-URL regular expression. Matching it with a backtracking engine
// recurses once per character (a stack overflow on long texts) and backtracks exponentially on
// host names like "aaaa...a!", so it is decided here directly. The steps below name the pieces
// of the expression they stand for; where the expression could backtrack, the comments say
// why only one choice can lead to a match.

bool isSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// [a-z0-9\u00a1-\uffff] matched byte by byte.
bool isLabelChar(unsigned char c) { return (c >= 'a' && c <= 'z') || isDigit(c) || c >= 0xA1; }
// [a-z\u00a1-\uffff]
bool isTopLevelChar(unsigned char c) { return (c >= 'a' && c <= 'z') || c >= 0xA1; }

std::size_t digitRun(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && isDigit(static_cast<unsigned char>(text[end]))) ++end;
    return end - from;
}

// (?:\.\d{1,3}){groups} at `from`, as a look-ahead: only a prefix has to match.
bool dottedGroupsFollow(std::string_view text, std::size_t from, int groups) {
    for (int g = 0; g < groups; ++g) {
        if (from >= text.size() || text[from] != '.') return false;
        const std::size_t digits = digitRun(text, from + 1);
        if (digits == 0) return false;
        // A group that is not the last one must be followed by a dot, so \d{1,3} has to take
        // the whole run of digits.
        if (g + 1 < groups && digits > 3) return false;
        from += 1 + digits;
    }
    return true;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The negative look-aheads in front of the IPv4 alternative.
bool isPrivateOrLocal(std::string_view host) {
    if (startsWith(host, "10") && dottedGroupsFollow(host, 2, 3)) return true;
    if (startsWith(host, "127") && dottedGroupsFollow(host, 3, 3)) return true;
    if (startsWith(host, "169.254") && dottedGroupsFollow(host, 7, 2)) return true;
    if (startsWith(host, "192.168") && dottedGroupsFollow(host, 7, 2)) return true;
    if (startsWith(host, "172.") && host.size() >= 6 && isDigit(host[4]) && isDigit(host[5])) {
        // (?:1[6-9]|2\d|3[0-1])
        const int second = (host[4] - '0') * 10 + (host[5] - '0');
        if (second >= 16 && second <= 31 && dottedGroupsFollow(host, 6, 2)) return true;
    }
    return false;
}

bool hasLeadingZero(std::string_view group) { return group.size() > 1 && group[0] == '0'; }

int toNumber(std::string_view group) {
    int value = 0;
    for (char c : group) value = value * 10 + (c - '0');
    return value;
}

// (?:[1-9]\d?|1\d\d|2[01]\d|22[0-3])
bool isFirstOctet(std::string_view g) {
    return g.size() <= 3 && !hasLeadingZero(g) && toNumber(g) >= 1 && toNumber(g) <= 223;
}
// (?:1?\d{1,2}|2[0-4]\d|25[0-5]): one or two digits of any kind, or 100..255.
bool isMiddleOctet(std::string_view g) {
    if (g.size() <= 2) return true;
    return g.size() == 3 && !hasLeadingZero(g) && toNumber(g) <= 255;
}
// (?:[1-9]\d?|1\d\d|2[0-4]\d|25[0-4])
bool isLastOctet(std::string_view g) {
    return g.size() <= 3 && !hasLeadingZero(g) && toNumber(g) >= 1 && toNumber(g) <= 254;
}

// The IPv4 alternative over a maximal run of digits and dots. Whatever follows the host must be
// ":", "/", "?", "#" or the end, none of which is a digit or a dot, so a match has to take the
// whole run.
bool isPublicIPv4(std::string_view run) {
    if (isPrivateOrLocal(run)) return false;
    std::string_view groups[4];
    std::size_t count = 0;
    std::size_t from = 0;
    while (true) {
        const std::size_t dot = run.find('.', from);
        const std::string_view group =
            run.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
        if (group.empty() || count == 4) return false;
        groups[count++] = group;
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    return count == 4 && isFirstOctet(groups[0]) && isMiddleOctet(groups[1]) &&
           isMiddleOctet(groups[2]) && isLastOctet(groups[3]);
}

// A label: label characters, with hyphens inside but not at either end.
bool isLabel(std::string_view label) {
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
        if (c != '-' && !isLabelChar(static_cast<unsigned char>(c))) return false;
    return true;
}

// The host-name alternative: label (\.label)* \.tld \.? over a maximal run of label
// characters, hyphens and dots (again a match has to take the whole run).
bool isHostName(std::string_view run) {
    if (!run.empty() && run.back() == '.') run.remove_suffix(1);
    const std::size_t lastDot = run.rfind('.');
    if (lastDot == std::string_view::npos) return false;  // a single label
    const std::string_view topLevel = run.substr(lastDot + 1);
    if (topLevel.size() < 2) return false;
    for (char c : topLevel)
        if (!isTopLevelChar(static_cast<unsigned char>(c))) return false;
    std::size_t from = 0;
    while (from <= lastDot) {
        const std::size_t dot = run.find('.', from);
        if (!isLabel(run.substr(from, dot - from))) return false;
        from = dot + 1;
    }
    return true;
}

bool isHostRunChar(unsigned char c) { return isLabelChar(c) || c == '-' || c == '.'; }

// Port, rest and end from `at`, right after the host. `lastSpace` is the index of the last
// white-space character of the text (npos when there is none), so (?:[/?#]\S*)?$ is one
// comparison.
bool portAndRestMatch(std::string_view text, std::size_t at, std::size_t lastSpace) {
    if (at < text.size() && text[at] == ':') {  // (?::\d{2,5})?
        const std::size_t digits = digitRun(text, at + 1);
        if (digits < 2 || digits > 5) return false;
        at += 1 + digits;
    }
    if (at == text.size()) return true;
    const char c = text[at];
    if (c != '/' && c != '?' && c != '#') return false;
    return lastSpace == std::string_view::npos || lastSpace < at;
}

// Host, port, rest and end from `from`. The two host alternatives are tried in turn, each
// over its own maximal run, as the expression would after backtracking out of the first.
bool hostAndRestMatch(std::string_view text, std::size_t from, std::size_t lastSpace) {
    std::size_t ipEnd = from;
    while (ipEnd < text.size() && (isDigit(text[ipEnd]) || text[ipEnd] == '.')) ++ipEnd;
    if (ipEnd > from && isPublicIPv4(text.substr(from, ipEnd - from)) &&
        portAndRestMatch(text, ipEnd, lastSpace))
        return true;

    std::size_t nameEnd = from;
    while (nameEnd < text.size() && isHostRunChar(static_cast<unsigned char>(text[nameEnd])))
        ++nameEnd;
    return nameEnd > from && isHostName(text.substr(from, nameEnd - from)) &&
           portAndRestMatch(text, nameEnd, lastSpace);
}

}  // namespace

bool validateUrl(const std::string& input) {
    const std::string_view text(input);
    std::size_t start;
    if (startsWith(text, "http://")) {
        start = 7;
    } else if (startsWith(text, "https://")) {
        start = 8;
    } else if (startsWith(text, "ftp://")) {
        start = 6;
    } else {
        return false;
    }

    std::size_t lastSpace = std::string_view::npos;
    for (std::size_t i = text.size(); i-- > start;) {
        if (isSpace(static_cast<unsigned char>(text[i]))) {
            lastSpace = i;
            break;
        }
    }

    if (hostAndRestMatch(text, start, lastSpace)) return true;
    // (?:\S+(?::\S*)?@)? : user information is any non-empty run without white space ending at
    // an "@" (the colon part adds nothing the first \S+ could not take), so every "@" before
    // the first white space may end it. The host runs after different "@"s do not overlap,
    // so this loop stays linear.
    for (std::size_t i = start + 1; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i - 1]);
        if (isSpace(c)) break;
        if (text[i] == '@' && hostAndRestMatch(text, i + 1, lastSpace)) return true;
    }
    return false;
}

}  // namespace norvaso::common_code
