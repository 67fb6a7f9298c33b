#pragma once

// An input buffer that cannot seek, so a stream reader cannot learn its length in advance: the
// way bytes arrive from a pipe or a socket. For tests and fuzz targets.

#include <istream>
#include <streambuf>
#include <string>
#include <utility>

namespace ostrel::testing {

class UnseekableBuffer : public std::streambuf {
public:
    explicit UnseekableBuffer(std::string bytes) : bytes_(std::move(bytes)) {
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

private:
    std::string bytes_;
};

// An istream over bytes it holds, without a length to find.
class UnseekableStream : public std::istream {
public:
    explicit UnseekableStream(std::string bytes) : std::istream(nullptr), buffer_(std::move(bytes)) {
        rdbuf(&buffer_);
    }

private:
    UnseekableBuffer buffer_;
};

}  // namespace ostrel::testing
