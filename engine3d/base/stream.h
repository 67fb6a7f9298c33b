#pragma once

#include <cstddef>

namespace gameplay {

// The engine's byte-stream interface: files (FileStream) and, in tests, memory. Readers of
// engine files (bundles, properties texts, images, shader sources) take a Stream. A stream is
// used by one thread at a time.
class Stream {
public:
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    virtual bool canRead() = 0;
    virtual bool canWrite() = 0;
    virtual bool canSeek() = 0;
    // Closes the stream; afterwards nothing can be read, written or sought.
    virtual void close() = 0;
    // Reads up to count elements of size bytes; answers the number of whole elements read.
    virtual std::size_t read(void* ptr, std::size_t size, std::size_t count) = 0;
    // Reads at most num - 1 bytes, up to and including a newline, and terminates them with 0
    // (fgets rules). Null at the end of the stream, on error or when closed.
    virtual char* readLine(char* str, int num) = 0;
    // Answers the number of whole elements written.
    virtual std::size_t write(const void* ptr, std::size_t size, std::size_t count) = 0;
    // True when closed or when nothing is left to read.
    virtual bool eof() = 0;
    // The length in bytes; 0 for a stream that cannot seek.
    virtual std::size_t length() = 0;
    // The position in bytes from the start; -1 when closed.
    virtual long int position() = 0;
    // origin: SEEK_SET (0), SEEK_CUR (1) or SEEK_END (2). False when the position could not be
    // set (or the stream is closed).
    virtual bool seek(long int offset, int origin) = 0;
    // Back to the start; false for a stream that cannot seek.
    virtual bool rewind() = 0;

protected:
    Stream() = default;
};

}  // namespace gameplay
