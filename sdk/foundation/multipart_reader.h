#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace norvaso::common_code {

// Bounds of what one multipart body may make its parser keep besides the content bytes (which
// never exceed the body): every part costs bookkeeping whatever its size, so an empty part, one
// byte of input, must not cost hundreds. Parts are read while both bounds hold; the first part
// that would break one, and everything after it, is refused (not read), and a warning is
// logged.
struct MultipartLimits {
    // Parts of one body.
    std::size_t maxParts = 256;
    // Bookkeeping of the parts and their header fields, in bytes per byte of the body, on top
    // of a fixed allowance.
    std::size_t overheadBytesPerBodyByte = 4;
    std::size_t overheadAllowanceBytes = 64 * 1024;
};

}  // namespace norvaso::common_code

// The line-level reading of multipart answers, shared by the body classes handed to network
// handlers and the stand-alone response parser. The format is the one the recognition server
// writes: lines end in a line feed, a part's header block ends at the first bare line feed,
// JSON parts are text lines and octet-stream parts hold Content-Length bytes of Base64.
namespace norvaso::common_code::multipart {

// What a part and each of its header fields are charged against the overhead bound: about
// what they take in memory, a little more.
inline constexpr std::size_t kPartOverheadBytes = 512;
inline constexpr std::size_t kHeaderFieldOverheadBytes = 128;

// How a part's content was read.
enum class ContentKind { None = 0, Json = 1, Binary = 2 };

// The delimiter line of a content-type value: "--" and the "boundary" parameter, or the empty
// text when the value has none. Blanks around the name and the value and one pair of quotes
// around the value are removed.
std::string boundaryLine(const std::string& contentType);

// True when `line` begins with `boundary` (every line begins with an empty one).
bool beginsWith(const std::string& line, const std::string& boundary);

// Reads the preamble up to the first delimiter, then calls `onPart` once per part with the raw
// lines of its header block (the blank line that ends it not included); `onPart` reads the
// part's content from the same stream. Stops once a read has met the end of the stream, or at
// the first part the limits refuse (`bodySize` is the size of the whole body); false then.
bool readParts(std::istream& stream, const std::string& boundary, std::size_t bodySize,
               const MultipartLimits& limits,
               const std::function<void(const std::vector<std::string>& headerLines)>& onPart);

// Reads one part's content from the stream by its content type and length value; `kind` tells
// how. A negative length reads nothing; a length beyond the text reads what is left.
std::vector<unsigned char> readContent(std::istream& stream, const std::string& contentType,
                                       const std::string& contentLength,
                                       const std::string& boundary, ContentKind& kind);

}  // namespace norvaso::common_code::multipart
