#include "vision/base/memory_input_buffer.h"

namespace ostrel {

MemoryInputBuffer::MemoryInputBuffer(const void* data, std::size_t size) {
    char* begin = static_cast<char*>(const_cast<void*>(data));
    // Nothing is ever written through these pointers: the buffer offers no put area and
    // pbackfail keeps its default (which refuses to change a character).
    setg(begin, begin, begin + size);
}

MemoryInputBuffer::pos_type MemoryInputBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                       std::ios_base::openmode which) {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    off_type base = 0;
    if (direction == std::ios_base::cur) base = gptr() - eback();
    else if (direction == std::ios_base::end) base = egptr() - eback();
    const off_type size = egptr() - eback();
    // Offsets come from callers; the sum is checked without overflowing.
    if ((offset < 0 && offset < -base) || (offset > 0 && offset > size - base))
        return pos_type(off_type(-1));
    const off_type target = base + offset;
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

MemoryInputBuffer::pos_type MemoryInputBuffer::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace ostrel
