#include "testsupport/capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace norvaso::testing {

CapturedFd::CapturedFd(int fd) : fd_(fd) {
    std::fflush(nullptr);
    char path[] = "/tmp/norvaso-capture-XXXXXX";
    file_ = mkstemp(path);
    if (file_ < 0) throw std::runtime_error("mkstemp failed");
    unlink(path);
    saved_ = dup(fd_);
    dup2(file_, fd_);
}

CapturedFd::~CapturedFd() {
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    close(file_);
}

std::string CapturedFd::text() {
    std::fflush(nullptr);
    std::string result;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = pread(file_, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        result.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return result;
}

}  // namespace norvaso::testing
