#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace ostrel {

// Opening files whose names come from outside (a world's script, a collection file, the host).
// Only a regular file opens: a folder, FIFO, device or socket is refused at once, and opening
// never waits (a FIFO with no writer is refused, not waited on). Every reader of the vision
// engine opens outside names through these, so that no stream read throws "Is a directory" and
// no load stalls its thread.
//
// Errors are system error numbers: EISDIR for a folder, EINVAL for any other kind of file that
// is not a regular one, EFBIG for a file longer than the reader allows, and whatever open(2) or
// read(2) gave otherwise. std::generic_category().message(error) is the text to show.
//
// All functions may be called from any thread.

// Owns a file descriptor (-1: none) and closes it, unless it was released.
class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    ~OwnedDescriptor();
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// A descriptor open for reading (close-on-exec, blocking reads) on the regular file at `path`,
// or -1 with errno set.
int openRegularFileForReading(const std::string& path);

// The same as a stdio stream opened "rb"; null with errno set.
std::FILE* openRegularFile(const std::string& path);

// Reads the whole regular file at `path` into `bytes`. 0 on success; otherwise an error number
// and `bytes` empty. A file longer than `maxBytes` is refused before anything is read.
int readWholeRegularFile(const std::string& path, std::vector<unsigned char>& bytes,
                         std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());
int readWholeRegularFile(const std::string& path, std::string& bytes,
                         std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

// The same for a descriptor opened by other means (such as one opened without following links):
// refused unless it is a regular file; read from its current position to the end; not closed.
int readWholeRegularFile(int fd, std::vector<unsigned char>& bytes,
                         std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());
int readWholeRegularFile(int fd, std::string& bytes,
                         std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

}  // namespace ostrel
