#include "engine3d/testing/memory_stream.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace gameplay::testkit {

MemoryStream::MemoryStream(std::string bytes, bool writable) : _bytes(std::move(bytes)), _writable(writable) {}

bool MemoryStream::canRead() { return !_closed; }

bool MemoryStream::canWrite() { return !_closed && _writable; }

bool MemoryStream::canSeek() { return !_closed; }

void MemoryStream::close() { _closed = true; }

std::size_t MemoryStream::read(void* ptr, std::size_t size, std::size_t count) {
    if (_closed || size == 0) return 0;
    const std::size_t available = (_bytes.size() - _position) / size;
    const std::size_t elements = count < available ? count : available;
    std::memcpy(ptr, _bytes.data() + _position, elements * size);
    _position += elements * size;
    return elements;
}

char* MemoryStream::readLine(char* str, int num) {
    if (_closed || num <= 0 || _position >= _bytes.size()) return nullptr;
    std::size_t written = 0;
    while (written + 1 < static_cast<std::size_t>(num) && _position < _bytes.size()) {
        const char c = _bytes[_position++];
        str[written++] = c;
        if (c == '\n') break;
    }
    str[written] = '\0';
    return str;
}

std::size_t MemoryStream::write(const void* ptr, std::size_t size, std::size_t count) {
    if (!canWrite() || size == 0) return 0;
    const std::size_t bytes = size * count;
    if (_position + bytes > _bytes.size()) _bytes.resize(_position + bytes);
    std::memcpy(_bytes.data() + _position, ptr, bytes);
    _position += bytes;
    return count;
}

bool MemoryStream::eof() { return _closed || _position >= _bytes.size(); }

std::size_t MemoryStream::length() { return _closed ? 0 : _bytes.size(); }

long int MemoryStream::position() { return _closed ? -1 : static_cast<long int>(_position); }

bool MemoryStream::seek(long int offset, int origin) {
    if (_closed) return false;
    long int base = 0;
    if (origin == SEEK_CUR) base = static_cast<long int>(_position);
    if (origin == SEEK_END) base = static_cast<long int>(_bytes.size());
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) return false;
    const long int target = base + offset;
    if (target < 0 || target > static_cast<long int>(_bytes.size())) return false;
    _position = static_cast<std::size_t>(target);
    return true;
}

bool MemoryStream::rewind() { return seek(0, SEEK_SET); }

}  // namespace gameplay::testkit
