#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace norvaso::sdk_core {

// How the target name of an image or object trackable picks the targets it shows content on. A
// name without "*" and "?" matches only itself, byte for byte. A name with them is an ECMAScript
// regular expression, anchored at both ends, in which "?" stands for one character and "*" for
// any run of characters (neither takes a line feed or a carriage return, as the expression's
// point does not), every other character keeping its meaning in an expression.
//
// Target names come from collection files and cloud answers, with no bound on their length, and
// the matcher runs on the render thread: a name made only of plain characters and the two
// wildcards (every real one) is matched by a glob walk in time linear in the name's length and
// with no recursion; a name that also holds other expression characters ("cup.*", "a[bc]?") is
// matched as an expression in the library's polynomial mode, whose stack depth follows the
// expression and not the name, and only against target names up to a bounded length (a longer
// one does not match). A wildcard name longer than its own bound is refused like one that does
// not compile.
class TargetNamePattern {
public:
    struct Limits {
        // The longest target name (in bytes) with a wildcard that a trackable takes.
        std::size_t patternBytes = 256;
        // The longest recognised target name (in bytes) that a full expression is matched
        // against; longer ones do not match it.
        std::size_t expressionSubjectBytes = 4096;
    };
    // Process-wide; trackables made afterwards use them.
    static Limits limits();
    static void setLimits(const Limits& limits);

    // Nothing when the name holds a wildcard and is longer than the bound or does not compile
    // (an unbalanced bracket, a back-reference).
    static std::optional<TargetNamePattern> make(const std::string& targetName);

    bool matches(std::string_view name) const;
    // Whether the name holds "*" or "?".
    bool isWildcard() const { return kind_ != Kind::Exact; }
    // Whether a full expression is needed (a wildcard name with other expression characters).
    bool isExpression() const { return kind_ == Kind::Expression; }

    // The glob walk alone: `pattern` with "*" and "?" against `name`, as described above.
    static bool globMatches(std::string_view pattern, std::string_view name);

private:
    enum class Kind { Exact, Glob, Expression };

    Kind kind_ = Kind::Exact;
    std::string text_;
    std::size_t subjectBytes_ = 0;
    std::shared_ptr<const std::regex> expression_;
};

}  // namespace norvaso::sdk_core
