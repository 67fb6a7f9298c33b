#include "sdk/foundation/header_line_parser.h"

#include <string_view>

namespace norvaso::common_code {
namespace {

constexpr const char* kStatusLineName = "status-line";

struct ParsedLine {
    std::string name;
    std::string value;
    bool hasContent = false;  // the value holds something besides blanks, CR and LF
};

std::string_view firstLine(std::string_view text) {
    const std::size_t end = text.find('\n');
    return end == std::string_view::npos ? text : text.substr(0, end);
}

ParsedLine split(std::string_view line) {
    ParsedLine parsed;
    std::string_view value;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        parsed.name = kStatusLineName;
        value = line;
    } else {
        parsed.name.assign(line.substr(0, colon));
        value = line.substr(colon + 1);
    }
    const std::size_t last = value.find_last_not_of(" \r\n");
    if (last != std::string_view::npos) {
        parsed.hasContent = true;
        value = value.substr(0, last + 1);
        // Only blanks are cut at the start; a tab after the colon stays in the value.
        const std::size_t first = value.find_first_not_of(' ');
        value.remove_prefix(first);
    }
    parsed.value.assign(value);
    return parsed;
}

std::string readLine(std::istream& stream) {
    std::string line;
    std::getline(stream, line);
    return line;
}

}  // namespace

std::pair<std::string, std::string> HeaderLineParser::parse(std::istream& stream) {
    ParsedLine parsed = split(readLine(stream));
    return {std::move(parsed.name), std::move(parsed.value)};
}

std::pair<std::string, std::string> HeaderLineParser::parseLine(char* data, std::size_t length) {
    if (data == nullptr || length == 0) return {};
    ParsedLine parsed = split(firstLine(std::string_view(data, length)));
    return {std::move(parsed.name), std::move(parsed.value)};
}

std::pair<std::string, std::string> HeaderLineParser::parseLine(const std::string& line) {
    if (line.empty()) return {};
    ParsedLine parsed = split(firstLine(line));
    return {std::move(parsed.name), std::move(parsed.value)};
}

void Header::store(std::string_view line) {
    ParsedLine parsed = split(firstLine(line));
    if (!parsed.hasContent) return;
    fields_.insert_or_assign(std::move(parsed.name), std::move(parsed.value));
}

void Header::write(const std::string& line) {
    if (!line.empty()) store(line);
}

void Header::write(char* data, std::size_t length) {
    if (data != nullptr && length != 0) store(std::string_view(data, length));
}

void Header::parse(std::istream& stream) { store(readLine(stream)); }

std::string Header::operator[](const std::string& name) const {
    const auto it = fields_.find(name);
    return it == fields_.end() ? std::string() : it->second;
}

}  // namespace norvaso::common_code
