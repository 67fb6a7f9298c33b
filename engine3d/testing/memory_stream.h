#pragma once

#include <string>

#include "engine3d/base/stream.h"

namespace gameplay::testkit {

// A Stream over bytes held in memory, for tests that feed the engine's readers without files.
// It reads, seeks anywhere in [0, size] and, when made writable, writes (growing the bytes).
// close() ends every operation as a closed file stream does.
class MemoryStream : public Stream {
public:
    explicit MemoryStream(std::string bytes, bool writable = false);

    // The bytes as they are now (what was written included).
    const std::string& bytes() const { return _bytes; }

    bool canRead() override;
    bool canWrite() override;
    bool canSeek() override;
    void close() override;
    std::size_t read(void* ptr, std::size_t size, std::size_t count) override;
    char* readLine(char* str, int num) override;
    std::size_t write(const void* ptr, std::size_t size, std::size_t count) override;
    bool eof() override;
    std::size_t length() override;
    long int position() override;
    bool seek(long int offset, int origin) override;
    bool rewind() override;

private:
    std::string _bytes;
    std::size_t _position = 0;
    bool _writable;
    bool _closed = false;
};

}  // namespace gameplay::testkit
