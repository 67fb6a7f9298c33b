#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <unordered_map>
#include <utility>

namespace norvaso::common_code {

// Splits one HTTP header line into a name and a value. A line without a colon is a status line
// (or the blank line ending a header block) and comes back under the name "status-line".
// Names are kept exactly as received; the value loses the blanks after the colon and the
// blanks, carriage returns and line feeds at its end, unless it consists only of those.
class HeaderLineParser {
public:
    // Reads one line (the line feed is consumed, not kept).
    static std::pair<std::string, std::string> parse(std::istream& stream);
    // The same over memory; anything after the first line feed is ignored. A zero-length input
    // gives two empty texts.
    static std::pair<std::string, std::string> parseLine(char* data, std::size_t length);
    static std::pair<std::string, std::string> parseLine(const std::string& line);
};

// Header fields filled line by line; the last line of a name wins. Lines whose value holds
// nothing but blanks, carriage returns and line feeds are not stored, so the blank line at the
// end of a header block leaves the map unchanged. Not synchronised.
class Header {
public:
    Header() = default;
    virtual ~Header() = default;
    Header(const Header&) = default;
    Header& operator=(const Header&) = default;

    void write(const std::string& line);
    void write(char* data, std::size_t length);
    void parse(std::istream& stream);

    // The value stored under exactly `name`, or the empty text. Never inserts.
    std::string operator[](const std::string& name) const;

private:
    void store(std::string_view line);

    std::unordered_map<std::string, std::string> fields_;
};

}  // namespace norvaso::common_code
