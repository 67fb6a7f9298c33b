#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norvaso::sdk_core::testing {

// What the checker found in one statement the engine handed the world's script.
struct StatementCheck {
    bool ok = false;
    std::string error;
    // Every string literal, decoded, in order.
    std::vector<std::string> strings;
};

// Checks that the text is one statement of the forms the engine writes: one call expression
// (member chains, calls, `new`, numbers, string literals, object and array literals as
// arguments), optionally ended by ";", or the guarded form "var x = <call>;if (x) {<call>;...}".
// No line terminator anywhere; every string literal (double or single quoted) decodes as a
// JSON string through jsoncpp into valid UTF-8.
StatementCheck checkStatement(std::string_view statement);

// True when every expected text, after UTF-8 repair, is among `decoded` in this order.
bool containsInOrder(const std::vector<std::string>& decoded,
                     const std::vector<std::string>& expected);

}  // namespace norvaso::sdk_core::testing
