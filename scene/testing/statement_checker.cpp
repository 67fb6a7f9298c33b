#include "scene/testing/statement_checker.h"

#include <memory>
#include <stdexcept>

#include <json/reader.h>
#include <json/value.h>

#include "scene/core/script_text.h"

namespace norvaso::sdk_core::testing {
namespace {

enum class Kind { Identifier, Number, String, Punct, End };

struct Token {
    Kind kind;
    std::string text;  // identifier, number, punctuation, or the decoded string
};

struct CheckFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool isIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string decodeLiteral(std::string_view body, char quote) {
    for (size_t i = 0; quote == '\'' && i < body.size(); i += body[i] == '\\' ? 2 : 1) {
        if (body[i] == '"') {
            throw CheckFailure("raw double quote inside a single-quoted literal");
        }
    }
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder b;
        Json::CharReaderBuilder::strictMode(&b.settings_);
        b["strictRoot"] = false;
        return b;
    }();
    std::string json;
    json.reserve(body.size() + 2);
    json += '"';
    json += body;
    json += '"';
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(json.data(), json.data() + json.size(), &value, &errors) ||
        !value.isString()) {
        throw CheckFailure("string literal does not decode: " + errors);
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    std::string decoded(begin, end);
    if (script_text::repairUtf8(decoded) != decoded) {
        throw CheckFailure("string literal decodes to invalid UTF-8");
    }
    return decoded;
}

std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (isIdentifierStart(c)) {
            size_t j = i + 1;
            while (j < s.size() && (isIdentifierStart(s[j]) || isDigit(s[j]))) ++j;
            tokens.push_back({Kind::Identifier, std::string(s.substr(i, j - i))});
            i = j;
        } else if (isDigit(c)) {
            size_t j = i + 1;
            while (j < s.size() && (isDigit(s[j]) || s[j] == '.')) ++j;
            if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
                ++j;
                if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
                if (j >= s.size() || !isDigit(s[j])) throw CheckFailure("bad exponent");
                while (j < s.size() && isDigit(s[j])) ++j;
            }
            if (j < s.size() && (isIdentifierStart(s[j]))) throw CheckFailure("bad number");
            tokens.push_back({Kind::Number, std::string(s.substr(i, j - i))});
            i = j;
        } else if (c == '"' || c == '\'') {
            size_t j = i + 1;
            while (j < s.size() && s[j] != c) {
                const auto byte = static_cast<unsigned char>(s[j]);
                if (byte < 0x20) throw CheckFailure("raw control character in a literal");
                j += s[j] == '\\' ? 2 : 1;
            }
            if (j >= s.size()) throw CheckFailure("unterminated string literal");
            tokens.push_back({Kind::String, decodeLiteral(s.substr(i + 1, j - i - 1), c)});
            i = j + 1;
        } else if (std::string_view("(){}[].,:;=-").find(c) != std::string_view::npos) {
            tokens.push_back({Kind::Punct, std::string(1, c)});
            ++i;
        } else {
            throw CheckFailure(std::string("unexpected character '") + c + "'");
        }
    }
    tokens.push_back({Kind::End, ""});
    return tokens;
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    void statement() {
        if (isIdentifier("var")) {
            next();
            identifier();
            expect("=");
            requireCall();
            expect(";");
            if (!isIdentifier("if")) throw CheckFailure("expected if");
            next();
            expect("(");
            identifier();
            expect(")");
            expect("{");
            while (!isPunct("}")) {
                requireCall();
                expect(";");
            }
            expect("}");
        } else {
            requireCall();
            if (isPunct(";")) next();
        }
        if (peek().kind != Kind::End) throw CheckFailure("text after the statement");
    }

private:
    const Token& peek() const { return tokens_[position_]; }
    void next() {
        if (peek().kind != Kind::End) ++position_;
    }
    bool isPunct(const char* p) const { return peek().kind == Kind::Punct && peek().text == p; }
    bool isIdentifier(const char* name) const {
        return peek().kind == Kind::Identifier && peek().text == name;
    }
    void expect(const char* p) {
        if (!isPunct(p)) throw CheckFailure(std::string("expected ") + p + " at '" + peek().text + "'");
        next();
    }
    void identifier() {
        if (peek().kind != Kind::Identifier) throw CheckFailure("expected a name");
        next();
    }
    void requireCall() {
        if (!expression()) throw CheckFailure("not a call expression");
    }

    // True when the expression ends in a call.
    bool expression() {
        if (++depth_ > 4000) throw CheckFailure("nested too deeply");
        if (isPunct("-")) next();
        bool call = primary();
        for (;;) {
            if (isPunct(".")) {
                next();
                identifier();
                call = false;
            } else if (isPunct("(")) {
                arguments();
                call = true;
            } else {
                break;
            }
        }
        --depth_;
        return call;
    }

    bool primary() {
        const Token& token = peek();
        switch (token.kind) {
            case Kind::Number:
            case Kind::String:
                next();
                return false;
            case Kind::Identifier:
                if (token.text == "new") {
                    next();
                    identifier();
                    while (isPunct(".")) {
                        next();
                        identifier();
                    }
                    arguments();
                    return true;
                }
                if (token.text == "var" || token.text == "if") throw CheckFailure("keyword");
                next();
                return false;
            case Kind::Punct:
                if (token.text == "{") {
                    next();
                    if (!isPunct("}")) {
                        for (;;) {
                            if (peek().kind == Kind::End || peek().kind == Kind::Punct) {
                                throw CheckFailure("bad property name");
                            }
                            next();
                            expect(":");
                            expression();
                            if (!isPunct(",")) break;
                            next();
                        }
                    }
                    expect("}");
                    return false;
                }
                if (token.text == "[") {
                    next();
                    if (!isPunct("]")) {
                        for (;;) {
                            expression();
                            if (!isPunct(",")) break;
                            next();
                        }
                    }
                    expect("]");
                    return false;
                }
                break;
            case Kind::End:
                break;
        }
        throw CheckFailure("unexpected '" + token.text + "'");
    }

    void arguments() {
        expect("(");
        if (!isPunct(")")) {
            for (;;) {
                expression();
                if (!isPunct(",")) break;
                next();
            }
        }
        expect(")");
    }

    std::vector<Token> tokens_;
    size_t position_ = 0;
    int depth_ = 0;
};

}  // namespace

StatementCheck checkStatement(std::string_view statement) {
    StatementCheck check;
    try {
        if (statement.find("\xE2\x80\xA8") != std::string_view::npos ||
            statement.find("\xE2\x80\xA9") != std::string_view::npos) {
            throw CheckFailure("raw line separator");
        }
        std::vector<Token> tokens = tokenize(statement);
        for (const Token& token : tokens) {
            if (token.kind == Kind::String) check.strings.push_back(token.text);
        }
        Parser(std::move(tokens)).statement();
        check.ok = true;
    } catch (const CheckFailure& failure) {
        check.error = failure.what();
    }
    return check;
}

bool containsInOrder(const std::vector<std::string>& decoded,
                     const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& text : expected) {
        const std::string repaired = script_text::repairUtf8(text);
        while (at < decoded.size() && decoded[at] != repaired) ++at;
        if (at == decoded.size()) return false;
        ++at;
    }
    return true;
}

}  // namespace norvaso::sdk_core::testing
