#pragma once

#include <cstdio>

#include "engine3d/base/stream.h"

namespace gameplay {

class FileSystem;

// A Stream over a C standard-library file. The stream owns the file and closes it when closed
// or destroyed. One thread at a time.
class FileStream : public Stream {
public:
    ~FileStream() override;

    // fopen(filePath, mode) taken as it is, not resolved against the resource path; null when
    // the file does not open. The stream can read when mode holds 'r', write when it holds 'w'.
    static FileStream* create(const char* filePath, const char* mode);

    bool canRead() override;
    bool canWrite() override;
    // True while the file is open.
    bool canSeek() override;
    void close() override;
    std::size_t read(void* ptr, std::size_t size, std::size_t count) override;
    char* readLine(char* str, int num) override;
    std::size_t write(const void* ptr, std::size_t size, std::size_t count) override;
    // Also true right after the last byte was read, before a read has failed.
    bool eof() override;
    std::size_t length() override;
    long int position() override;
    bool seek(long int offset, int origin) override;
    bool rewind() override;

private:
    friend class FileSystem;

    FileStream(std::FILE* file, bool canRead, bool canWrite);

    std::FILE* _stream;
    bool _canRead;
    bool _canWrite;
};

}  // namespace gameplay
