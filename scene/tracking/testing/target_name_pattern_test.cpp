// Target names with wildcards: the glob walk against the library's ECMAScript expression (the
// definition) over every pattern and name of a small alphabet and over long random ones, the
// kinds of names and the bounds.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "scene/tracking/target_name_pattern.h"

namespace norvaso::sdk_core {
namespace {

// The definition: "^" + name + "$" with "?" as "." and "*" as ".*", matched by the library
// (in its polynomial mode, where the backtracking one would take hours over long names).
bool byExpression(const std::string& pattern, const std::string& name) {
    std::string text = "^";
    for (const char c : pattern) text += c == '?' ? std::string(".") : c == '*' ? std::string(".*") : std::string(1, c);
    return std::regex_match(name, std::regex(text + "$", std::regex::ECMAScript | std::regex_constants::__polynomial));
}

TEST(TargetNamePatternTest, GlobWalkAgreesWithTheExpression) {
    // Every pattern up to four characters over {a, ?, *, line feed} against every name up to
    // five over {a, b, line feed}; then long random ones.
    const auto words = [](const std::string& alphabet, std::size_t longest) {
        std::vector<std::string> all = {""};
        for (std::size_t length = 1, begin = 0; length <= longest; ++length) {
            const std::size_t end = all.size();
            for (std::size_t i = begin; i < end; ++i)
                for (const char c : alphabet) all.push_back(all[i] + c);
            begin = end;
        }
        return all;
    };
    const std::vector<std::string> names = words("ab\n", 5);
    std::size_t checked = 0;
    for (const std::string& pattern : words("a?*\n", 4)) {
        std::string text = "^";
        for (const char c : pattern) text += c == '?' ? std::string(".") : c == '*' ? std::string(".*") : std::string(1, c);
        const std::regex expression(text + "$", std::regex::ECMAScript);
        for (const std::string& name : names) {
            ASSERT_EQ(TargetNamePattern::globMatches(pattern, name), std::regex_match(name, expression))
                << '"' << pattern << "\" ~ \"" << name << '"';
            ++checked;
        }
    }
    EXPECT_GT(checked, 120000u);
    // Pieces longer than a machine word, repeats that fool a naive search.
    std::mt19937 random(7);
    int matched = 0;
    for (int round = 0; round < 300; ++round) {
        std::string pattern, name;
        const int pieces = 1 + static_cast<int>(random() % 4);
        for (int p = 0; p < pieces; ++p) {
            if (p > 0 || random() % 2) pattern += '*';
            const std::size_t length = random() % 90;
            for (std::size_t i = 0; i < length; ++i) pattern += "aab?"[random() % 4];
        }
        if (random() % 2) pattern += '*';
        if (round % 2 == 0) {
            // A name the pattern stands for (a line break in a run spoils it now and then),
            // with a byte changed in some.
            for (const char c : pattern) {
                if (c == '*') {
                    for (std::size_t run = random() % 40; run > 0; --run) name += "aab\n"[random() % (round % 3 ? 3 : 4)];
                } else {
                    name += c == '?' ? "ab"[random() % 2] : c;
                }
            }
            if (!name.empty() && round % 5 == 0) name[random() % name.size()] = 'b';
        } else {
            const std::size_t length = random() % 400;
            for (std::size_t i = 0; i < length; ++i) name += "aaab\n\r"[random() % (round % 3 == 0 ? 6 : 4)];
        }
        const bool expected = byExpression(pattern, name);
        matched += expected ? 1 : 0;
        ASSERT_EQ(TargetNamePattern::globMatches(pattern, name), expected) << pattern << " ~ " << name;
    }
    EXPECT_GT(matched, 60);
}

TEST(TargetNamePatternTest, KindsAndBounds) {
    const auto make = [](const std::string& name) { return TargetNamePattern::make(name); };
    ASSERT_TRUE(make("cup.1"));
    EXPECT_FALSE(make("cup.1")->isWildcard());
    EXPECT_TRUE(make("cup.1")->matches("cup.1"));
    EXPECT_FALSE(make("cup.1")->matches("cupX1"));
    ASSERT_TRUE(make("cup?"));
    EXPECT_FALSE(make("cup?")->isExpression());
    ASSERT_TRUE(make("cup.*"));
    EXPECT_TRUE(make("cup.*")->isExpression());
    EXPECT_TRUE(make("cup.*")->matches("cupX1"));
    ASSERT_TRUE(make("(["));  // no wildcard: an exact name, whatever its characters
    EXPECT_TRUE(make("([")->matches("(["));
    EXPECT_FALSE(make("([*"));
    EXPECT_FALSE(make("(a)\\1*")) << "a back-reference";
    // A wildcard name longer than the bound is refused; a plain one of any length is exact.
    const std::size_t bound = TargetNamePattern::limits().patternBytes;
    EXPECT_TRUE(make(std::string(bound - 1, 'a') + "*"));
    EXPECT_FALSE(make(std::string(bound, 'a') + "*"));
    EXPECT_TRUE(make(std::string(100000, 'a')));
    // A full expression is matched against names up to its bound only.
    const std::size_t subject = TargetNamePattern::limits().expressionSubjectBytes;
    EXPECT_TRUE(make("a.*")->matches(std::string(subject, 'a')));
    EXPECT_FALSE(make("a.*")->matches(std::string(subject + 1, 'a')));
}

}  // namespace
}  // namespace norvaso::sdk_core
