#pragma once

#include <cstdio>
#include <iosfwd>
#include <memory>
#include <string>

#include "vision/recognition/lzma_alone_coder.h"

namespace ostrel {

// A readable standard stream of the decoded bytes of an LZMA-alone file or memory block (target
// collection files). A stream whose input could not be decoded in full (a missing or unreadable
// file, data that is not LZMA, a coder error, a decoded size above lzmaDecodedSizeLimit(), a
// file that could not be created) is failed: stream() has failbit set and presents no byte;
// result() says why. One object is used by one thread.
class ilzmastream {
public:
    // Decodes the file into a new temporary file (/tmp/cmguiXXXXXX, the suffix made unique)
    // and opens it for reading with `mode` (std::ios_base::openmode bits; input is always
    // added). The temporary file is deleted by close() or, at the latest, by the destructor.
    ilzmastream(const char* compressedPath, unsigned mode);
    // Decodes the file into a new file at `outputPath` and opens that for reading. The file is
    // created anew and never through an existing file or link: when the name is taken, a unique
    // suffix is added (".XXXXXX", in the same folder) and path() gives the name used. The file
    // is deleted by the destructor, whatever the length of its path.
    ilzmastream(const char* compressedPath, const char* outputPath, unsigned mode);
    // Decodes an LZMA-alone block of `length` bytes held in memory into a memory stream. The
    // block must record its decoded size.
    ilzmastream(const unsigned char* data, unsigned length);
    ~ilzmastream();
    ilzmastream(const ilzmastream&) = delete;
    ilzmastream& operator=(const ilzmastream&) = delete;

    // The decoded bytes. Callers test its state before reading.
    std::istream& stream() { return *stream_; }
    // The decoded file of the file forms; empty for the memory form and before a file existed.
    const std::string& path() const { return path_; }
    LzmaCoderResult result() const { return result_; }

    // File forms: closes the decoded file (and deletes it in the temporary-file form). Sets
    // failbit when no file was open or closing failed. Does nothing for the memory form.
    void close();

private:
    void decodeInto(std::FILE* file, const char* compressedPath, unsigned mode);
    void fail(LzmaCoderResult why);
    void removeFile();

    std::unique_ptr<std::istream> stream_;
    std::string path_;
    bool removeOnDestroy_ = false;
    bool removeOnClose_ = false;
    LzmaCoderResult result_ = LzmaCoderResult::Ok;
};

// An output stream whose content is compressed into an LZMA-alone file when the object is
// destroyed. The content goes to a new temporary file (/tmp/cmguiXXXXXX) first; the destructor
// encodes it into the destination (default properties, exact size, no end marker) and deletes
// it. The stream is failed from the start when the destination path has 1024 characters or
// more or the temporary file cannot be created; content written through a failed stream, or a
// failed encoding, produces no destination file (a partly written one is removed) and is
// logged. One object is used by one thread.
class olzmastream {
public:
    // `mode`: std::ios_base::openmode bits; output is always added.
    olzmastream(const char* destinationPath, unsigned mode);
    ~olzmastream();
    olzmastream(const olzmastream&) = delete;
    olzmastream& operator=(const olzmastream&) = delete;

    std::ostream& stream() { return *stream_; }
    const std::string& tempPath() const { return tempPath_; }

private:
    std::unique_ptr<std::ostream> stream_;
    std::string tempPath_;
    std::string destinationPath_;
};

}  // namespace ostrel
