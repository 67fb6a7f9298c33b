#pragma once

#include <cstddef>
#include <cstring>
#include <istream>
#include <streambuf>

namespace ostrel {

// A read-only, seekable stream buffer over bytes held elsewhere, so that bytes already in memory
// (a deciphered or inflated stream) can be read as an std::istream without a copy. The bytes
// must outlive it.
class MemoryInputBuffer : public std::streambuf {
public:
    MemoryInputBuffer(const void* data, std::size_t size);

    // Copies up to n bytes from the read position and moves past them: sgetn without the
    // virtual call, for readers that take many small values.
    std::size_t take(char* dst, std::size_t n) {
        const std::size_t available = static_cast<std::size_t>(egptr() - gptr());
        if (n > available) n = available;
        if (n != 0) std::memcpy(dst, gptr(), n);
        setg(eback(), gptr() + n, egptr());
        return n;
    }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
};

// An std::istream over bytes in memory (see MemoryInputBuffer).
class MemoryInputStream : private MemoryInputBuffer, public std::istream {
public:
    MemoryInputStream(const void* data, std::size_t size)
        : MemoryInputBuffer(data, size), std::istream(static_cast<MemoryInputBuffer*>(this)) {}
};

}  // namespace ostrel
