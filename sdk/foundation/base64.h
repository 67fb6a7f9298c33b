#pragma once

#include <vector>

namespace norvaso::common_code {

// Decoder of the standard alphabet of RFC 4648 (there is no encoder: the framework only reads
// Base64, in the octet-stream parts of multipart answers).
class Base64 {
public:
    // Decodes `data` in place and shortens it to the decoded bytes. Four characters give three
    // bytes, a final group of three characters two bytes and of two characters one byte. Line
    // breaks, blanks and tabs are skipped (servers wrap their output); the padding character or
    // any other foreign byte ends the data.
    static void decode(std::vector<unsigned char>& data);
};

}  // namespace norvaso::common_code
