#include "scene/tracking/target_name_pattern.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace norvaso::sdk_core {
namespace {

std::atomic<std::size_t> patternBytes{TargetNamePattern::Limits{}.patternBytes};
std::atomic<std::size_t> expressionSubjectBytes{TargetNamePattern::Limits{}.expressionSubjectBytes};

constexpr std::size_t npos = std::string_view::npos;

// The characters of an expression that a plain name never holds, besides the two wildcards.
constexpr std::string_view kExpressionCharacters = "\\^$.+()[]{}|";

// What a wildcard stands for: any byte but a line feed or a carriage return, as the point of
// an expression in the library's ECMAScript grammar.
bool takesWildcard(unsigned char c) { return c != '\n' && c != '\r'; }

// Whether the piece (plain bytes and "?") stands at `at` of the name; the caller has checked
// that it fits.
bool pieceAt(std::string_view piece, std::string_view name, std::size_t at) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = name[at + i];
        if (piece[i] == '?' ? !takesWildcard(static_cast<unsigned char>(c)) : piece[i] != c) {
            return false;
        }
    }
    return true;
}

// The first line break of name[from, to), or `to`.
std::size_t firstBreak(std::string_view name, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (!takesWildcard(static_cast<unsigned char>(name[i]))) {
            return i;
        }
    }
    return to;
}

// The first place in [from, latest] where the piece stands, or npos. Bit-parallel (shift-and):
// every byte of the name costs one pass over the piece's 64-bit words, so the search is linear
// in the name whatever the piece and the name repeat.
std::size_t findPiece(std::string_view piece, std::string_view name, std::size_t from, std::size_t latest) {
    const std::size_t k = piece.size();
    const std::size_t words = (k + 63) / 64;
    std::vector<uint64_t> masks(256 * words, 0);
    for (std::size_t i = 0; i < k; ++i) {
        const uint64_t bit = uint64_t{1} << (i % 64);
        const std::size_t word = i / 64;
        if (piece[i] == '?') {
            for (unsigned c = 0; c < 256; ++c) {
                if (takesWildcard(static_cast<unsigned char>(c))) masks[c * words + word] |= bit;
            }
        } else {
            masks[static_cast<unsigned char>(piece[i]) * words + word] |= bit;
        }
    }
    std::vector<uint64_t> state(words, 0);
    const uint64_t last = uint64_t{1} << ((k - 1) % 64);
    // A place p is found at the byte p + k - 1.
    const std::size_t end = std::min(name.size(), latest + k);
    for (std::size_t j = from; j < end; ++j) {
        const uint64_t* mask = &masks[static_cast<unsigned char>(name[j]) * words];
        uint64_t carry = 1;
        for (std::size_t w = 0; w < words; ++w) {
            const uint64_t out = state[w] >> 63;
            state[w] = ((state[w] << 1) | carry) & mask[w];
            carry = out;
        }
        if ((state[words - 1] & last) != 0) {
            return j + 1 - k;
        }
    }
    return npos;
}

}  // namespace

TargetNamePattern::Limits TargetNamePattern::limits() {
    Limits limits;
    limits.patternBytes = patternBytes.load();
    limits.expressionSubjectBytes = expressionSubjectBytes.load();
    return limits;
}

void TargetNamePattern::setLimits(const Limits& limits) {
    patternBytes.store(limits.patternBytes);
    expressionSubjectBytes.store(limits.expressionSubjectBytes);
}

std::optional<TargetNamePattern> TargetNamePattern::make(const std::string& targetName) {
    TargetNamePattern pattern;
    pattern.text_ = targetName;
    if (targetName.find_first_of("*?") == std::string::npos) {
        return pattern;
    }
    if (targetName.size() > patternBytes.load()) {
        return std::nullopt;
    }
    if (targetName.find_first_of(kExpressionCharacters) == std::string::npos) {
        pattern.kind_ = Kind::Glob;
        return pattern;
    }
    std::string text = "^";
    for (const char c : targetName) {
        if (c == '?') {
            text += '.';
        } else if (c == '*') {
            text += ".*";
        } else {
            text += c;
        }
    }
    text += '$';
    auto flags = std::regex::ECMAScript | std::regex::optimize;
#if defined(__GLIBCXX__)
    // The executor that keeps a set of states per character instead of backtracking: time
    // polynomial in the expression and the name, and a stack that does not grow with the name
    // (back-references, which it cannot run, then fail to compile).
    flags |= std::regex_constants::__polynomial;
#endif
    try {
        pattern.expression_ = std::make_shared<const std::regex>(text, flags);
    } catch (const std::regex_error&) {
        return std::nullopt;
    }
    pattern.kind_ = Kind::Expression;
    pattern.subjectBytes_ = expressionSubjectBytes.load();
    return pattern;
}

bool TargetNamePattern::matches(std::string_view name) const {
    switch (kind_) {
        case Kind::Exact:
            return name == text_;
        case Kind::Glob:
            return globMatches(text_, name);
        case Kind::Expression:
            return name.size() <= subjectBytes_ && std::regex_match(name.begin(), name.end(), *expression_);
    }
    return false;
}

bool TargetNamePattern::globMatches(std::string_view pattern, std::string_view name) {
    const std::size_t firstStar = pattern.find('*');
    if (firstStar == npos) {
        return pattern.size() == name.size() && pieceAt(pattern, name, 0);
    }
    const std::size_t lastStar = pattern.rfind('*');
    const std::string_view head = pattern.substr(0, firstStar);
    const std::string_view tail = pattern.substr(lastStar + 1);
    if (name.size() < head.size() + tail.size()) {
        return false;
    }
    const std::size_t tailAt = name.size() - tail.size();
    if (!pieceAt(head, name, 0) || !pieceAt(tail, name, tailAt)) {
        return false;
    }
    // The pieces between the stars, each at the first place it stands after the one before:
    // the earliest place leaves the most room for the rest. The run a star takes may not hold a
    // line break, so a piece stands no later than the first break after the one before.
    std::size_t pos = head.size();
    for (std::size_t start = firstStar + 1; start <= lastStar;) {
        const std::size_t star = pattern.find('*', start);
        const std::string_view piece = pattern.substr(start, star - start);
        start = star + 1;
        if (piece.empty()) {
            continue;
        }
        if (tailAt - pos < piece.size()) {
            return false;
        }
        const std::size_t latest = std::min(firstBreak(name, pos, tailAt), tailAt - piece.size());
        const std::size_t at = findPiece(piece, name, pos, latest);
        if (at == npos) {
            return false;
        }
        pos = at + piece.size();
    }
    return firstBreak(name, pos, tailAt) == tailAt;
}

}  // namespace norvaso::sdk_core
