#include "engine3d/base/file_stream.h"

#include <cstring>

namespace gameplay {

FileStream::FileStream(std::FILE* file, bool canRead, bool canWrite)
    : _stream(file), _canRead(canRead), _canWrite(canWrite) {}

FileStream::~FileStream() { close(); }

FileStream* FileStream::create(const char* filePath, const char* mode) {
    if (filePath == nullptr || mode == nullptr) return nullptr;
    std::FILE* file = std::fopen(filePath, mode);
    if (file == nullptr) return nullptr;
    return new FileStream(file, std::strchr(mode, 'r') != nullptr, std::strchr(mode, 'w') != nullptr);
}

bool FileStream::canRead() { return _stream != nullptr && _canRead; }

bool FileStream::canWrite() { return _stream != nullptr && _canWrite; }

bool FileStream::canSeek() { return _stream != nullptr; }

void FileStream::close() {
    if (_stream != nullptr) std::fclose(_stream);
    _stream = nullptr;
}

std::size_t FileStream::read(void* ptr, std::size_t size, std::size_t count) {
    return _stream != nullptr ? std::fread(ptr, size, count, _stream) : 0;
}

char* FileStream::readLine(char* str, int num) {
    return _stream != nullptr ? std::fgets(str, num, _stream) : nullptr;
}

std::size_t FileStream::write(const void* ptr, std::size_t size, std::size_t count) {
    return _stream != nullptr ? std::fwrite(ptr, size, count, _stream) : 0;
}

bool FileStream::eof() {
    if (_stream == nullptr || std::feof(_stream)) return true;
    return position() >= static_cast<long int>(length());
}

std::size_t FileStream::length() {
    if (!canSeek()) return 0;
    const long int here = position();
    long int end = 0;
    if (std::fseek(_stream, 0, SEEK_END) == 0) end = position();
    std::fseek(_stream, here, SEEK_SET);
    return end > 0 ? static_cast<std::size_t>(end) : 0;
}

long int FileStream::position() { return _stream != nullptr ? std::ftell(_stream) : -1; }

bool FileStream::seek(long int offset, int origin) {
    return _stream != nullptr && std::fseek(_stream, offset, origin) == 0;
}

bool FileStream::rewind() {
    if (!canSeek()) return false;
    std::rewind(_stream);
    return true;
}

}  // namespace gameplay
