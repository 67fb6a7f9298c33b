#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

// The line-level reading of multipart answers, shared by the body classes handed to network
// handlers and the stand-alone response parser. The format is the one the recognition server
// writes: lines end in a line feed, a part's header block ends at the first bare line feed,
// JSON parts are text lines and octet-stream parts hold Content-Length bytes of Base64.
namespace norvaso::common_code::multipart {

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
// part's content from the same stream. Stops once a read has met the end of the stream.
void readParts(std::istream& stream, const std::string& boundary,
               const std::function<void(const std::vector<std::string>& headerLines)>& onPart);

// Reads one part's content from the stream by its content type and length value; `kind` tells
// how. A negative length reads nothing; a length beyond the text reads what is left.
std::vector<unsigned char> readContent(std::istream& stream, const std::string& contentType,
                                       const std::string& contentLength,
                                       const std::string& boundary, ContentKind& kind);

}  // namespace norvaso::common_code::multipart
