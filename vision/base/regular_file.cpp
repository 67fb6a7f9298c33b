#include "vision/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace ostrel {

namespace {

int kindError(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return 0;
    return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
}

template <typename Bytes>
int readWhole(int fd, Bytes& bytes, std::uint64_t maxBytes) {
    bytes.clear();
    if (fd < 0) return EBADF;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    if (const int error = kindError(info); error != 0) return error;
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    const auto length = static_cast<std::uint64_t>(std::max<off_t>(info.st_size - std::max<off_t>(position, 0), 0));
    if (length > maxBytes || length > bytes.max_size()) return EFBIG;
    try {
        bytes.resize(static_cast<std::size_t>(length));
        std::size_t at = 0;
        // A file that grows while it is read is taken up to the length it had when opened; one
        // that shrinks ends early.
        while (at < bytes.size()) {
            const ssize_t got = ::read(fd, reinterpret_cast<char*>(bytes.data()) + at, bytes.size() - at);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                const int error = errno;
                bytes.clear();
                return error;
            }
            if (got == 0) break;
            at += static_cast<std::size_t>(got);
        }
        bytes.resize(at);
    } catch (const std::bad_alloc&) {
        bytes.clear();
        return ENOMEM;
    }
    return 0;
}

template <typename Bytes>
int readWhole(const std::string& path, Bytes& bytes, std::uint64_t maxBytes) {
    bytes.clear();
    const OwnedDescriptor file(openRegularFileForReading(path));
    if (file.get() < 0) return errno;
    return readWhole(file.get(), bytes, maxBytes);
}

}  // namespace

OwnedDescriptor::~OwnedDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int openRegularFileForReading(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    OwnedDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return -1;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return -1;
    if (const int error = kindError(info); error != 0) {
        errno = error;
        return -1;
    }
    // Reads of a regular file never wait anyway; readers expect the ordinary blocking form.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    return file.release();
}

std::FILE* openRegularFile(const std::string& path) {
    OwnedDescriptor file(openRegularFileForReading(path));
    if (file.get() < 0) return nullptr;
    std::FILE* stream = ::fdopen(file.get(), "rb");
    if (stream != nullptr) file.release();
    return stream;
}

int readWholeRegularFile(const std::string& path, std::vector<unsigned char>& bytes, std::uint64_t maxBytes) {
    return readWhole(path, bytes, maxBytes);
}

int readWholeRegularFile(const std::string& path, std::string& bytes, std::uint64_t maxBytes) {
    return readWhole(path, bytes, maxBytes);
}

int readWholeRegularFile(int fd, std::vector<unsigned char>& bytes, std::uint64_t maxBytes) {
    return readWhole(fd, bytes, maxBytes);
}

int readWholeRegularFile(int fd, std::string& bytes, std::uint64_t maxBytes) { return readWhole(fd, bytes, maxBytes); }

}  // namespace ostrel
