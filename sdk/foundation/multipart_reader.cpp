#include "sdk/foundation/multipart_reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "sdk/foundation/base64.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/mime_type.h"

namespace norvaso::common_code::multipart {
namespace {

// Content-Length as a signed 32-bit decimal: an optional sign and the digits up to the first
// other character; 0 without digits; saturated when out of range.
std::int64_t parseLength(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'),
                                       std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1);
    }
    if (!digits) return 0;
    if (negative) return -value;
    return std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max());
}

// Reads up to `count` bytes, growing the buffer only as bytes arrive, so a length field never
// decides how much memory is taken.
std::vector<unsigned char> readBytes(std::istream& stream, std::int64_t count) {
    constexpr std::int64_t kChunk = 64 * 1024;
    std::vector<unsigned char> bytes;
    while (count > 0 && stream) {
        const std::size_t old = bytes.size();
        const std::int64_t want = std::min(count, kChunk);
        bytes.resize(old + static_cast<std::size_t>(want));
        stream.read(reinterpret_cast<char*>(bytes.data() + old), want);
        const std::streamsize got = stream.gcount();
        bytes.resize(old + static_cast<std::size_t>(got));
        count -= got;
        if (got < want) break;
    }
    return bytes;
}

void skipThroughDelimiter(std::istream& stream, const std::string& boundary) {
    std::string line;
    while (std::getline(stream, line))
        if (beginsWith(line, boundary)) return;
}

std::string trimBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string boundaryLine(const std::string& contentType) {
    std::size_t from = 0;
    while (from <= contentType.size()) {
        std::size_t end = contentType.find(';', from);
        if (end == std::string::npos) end = contentType.size();
        const std::string piece = contentType.substr(from, end - from);
        from = end + 1;
        const std::size_t equals = piece.find('=');
        if (equals == std::string::npos) continue;
        if (trimBlanks(piece.substr(0, equals)) != "boundary") continue;
        std::string value = trimBlanks(piece.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return "--" + value;
    }
    return std::string();
}

bool beginsWith(const std::string& line, const std::string& boundary) {
    return line.compare(0, boundary.size(), boundary) == 0;
}

bool readParts(std::istream& stream, const std::string& boundary, std::size_t bodySize,
               const MultipartLimits& limits,
               const std::function<void(const std::vector<std::string>& headerLines)>& onPart) {
    std::string line;
    bool found = false;
    while (std::getline(stream, line)) {
        if (beginsWith(line, boundary)) {
            found = true;
            break;
        }
    }
    if (!found) return true;

    const std::size_t perByte = limits.overheadBytesPerBodyByte;
    const std::size_t budget =
        bodySize > (std::numeric_limits<std::size_t>::max() - limits.overheadAllowanceBytes) /
                       std::max<std::size_t>(perByte, 1)
            ? std::numeric_limits<std::size_t>::max()
            : limits.overheadAllowanceBytes + bodySize * perByte;
    std::size_t spent = 0;
    std::size_t parts = 0;
    const auto refuse = [&] {
        Logger::log(LoggerLevelWarning, category::Network,
                    "Multipart body of %zu bytes: parts after the %zuth refused (limits: %zu "
                    "parts, %zu bytes of bookkeeping)",
                    bodySize, parts, limits.maxParts, budget);
        return false;
    };
    // "A read met the end" rather than "nothing left": after a closing delimiter and its line
    // feed nothing is left, yet one more (empty) part follows, as the format has always had.
    while (stream.good()) {
        if (parts >= limits.maxParts) return refuse();
        std::size_t cost = kPartOverheadBytes;
        if (cost > budget - spent) return refuse();
        std::vector<std::string> headerLines;
        while (std::getline(stream, line)) {
            if (line.empty()) break;
            cost += kHeaderFieldOverheadBytes + line.size();
            if (cost > budget - spent) return refuse();
            headerLines.push_back(line);
        }
        spent += cost;
        ++parts;
        onPart(headerLines);
    }
    return true;
}

std::vector<unsigned char> readContent(std::istream& stream, const std::string& contentType,
                                       const std::string& contentLength,
                                       const std::string& boundary, ContentKind& kind) {
    std::vector<unsigned char> content;
    kind = ContentKind::None;
    if (MimeType::Json.matches(contentType)) {
        kind = ContentKind::Json;
        std::string line;
        while (std::getline(stream, line)) {
            if (beginsWith(line, boundary)) break;
            content.insert(content.end(), line.begin(), line.end());
        }
    } else if (MimeType::Binary.matches(contentType)) {
        kind = ContentKind::Binary;
        const std::int64_t length = parseLength(contentLength);
        if (length > 0) content = readBytes(stream, length);
        Base64::decode(content);
        skipThroughDelimiter(stream, boundary);
    }
    return content;
}

}  // namespace norvaso::common_code::multipart
