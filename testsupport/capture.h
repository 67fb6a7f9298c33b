#pragma once

#include <string>

namespace norvaso::testing {

// Redirects a real file descriptor (1 or 2) into a temporary file for the life of the object,
// so tests see exactly what reached the process's standard streams.
class CapturedFd {
public:
    explicit CapturedFd(int fd);
    ~CapturedFd();
    CapturedFd(const CapturedFd&) = delete;
    CapturedFd& operator=(const CapturedFd&) = delete;

    // Everything written so far (flushes stdio first).
    std::string text();

private:
    int fd_;
    int saved_;
    int file_;
};

// Captures stdout and stderr together.
class CapturedOutput {
public:
    CapturedOutput() : out_(1), err_(2) {}
    std::string out() { return out_.text(); }
    std::string err() { return err_.text(); }

private:
    CapturedFd out_;
    CapturedFd err_;
};

}  // namespace norvaso::testing
