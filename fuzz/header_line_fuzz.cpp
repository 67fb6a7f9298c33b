// Header lines of server answers, as the network session and the header map read them: names
// and values never hold a line feed, and the stream and memory forms agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "sdk/foundation/header_line_parser.h"

using norvaso::common_code::Header;
using norvaso::common_code::HeaderLineParser;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const auto fromMemory = HeaderLineParser::parseLine(text.data(), text.size());
    if (fromMemory.first.find('\n') != std::string::npos ||
        fromMemory.second.find('\n') != std::string::npos)
        std::abort();
    if (fromMemory != HeaderLineParser::parseLine(text)) std::abort();
    if (size > 0) {
        std::istringstream stream(text);
        if (HeaderLineParser::parse(stream) != fromMemory) std::abort();
    }

    // The whole input as a header block, line by line.
    Header header;
    std::istringstream block(text);
    while (block.peek() != std::char_traits<char>::eof()) header.parse(block);
    if (!fromMemory.first.empty() && header[fromMemory.first].find('\n') != std::string::npos)
        std::abort();
    return 0;
}
