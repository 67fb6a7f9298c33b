#include "vision/recognition/lzma_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "sdk/foundation/logger.h"
#include "sdk/foundation/system_shims.h"

namespace ostrel {
namespace {

// Paths live in 1024-byte buffers in the stored layouts: 1023 characters and the terminator.
constexpr std::size_t kPathCapacity = 1024;

// A new temporary file "/tmp/cmguiXXXXXX" (suffix made unique by nv_tempfile), opened "w+";
// `path` receives its name. Null when it cannot be created.
std::FILE* createTemporary(std::string& path) {
    char name[64];
    nv_temproot(name);
    std::strcat(name, "cmguiXXXXXX");
    std::FILE* file = nv_tempfile(name, "w+");
    if (file != nullptr) path = name;
    return file;
}

std::ios_base::openmode withBit(unsigned mode, std::ios_base::openmode bit) {
    return static_cast<std::ios_base::openmode>(mode) | bit;
}

// A new file for the decoded bytes at `path` (O_EXCL, no link followed); when the name is
// taken, a unique name beside it. -1 when neither can be created.
int createFresh(std::string& path) {
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
    std::vector<char> name(path.begin(), path.end());
    for (char c : std::string(".XXXXXX")) name.push_back(c);
    name.push_back('\0');
    const int unique = mkostemp(name.data(), O_CLOEXEC);
    if (unique >= 0) path = name.data();
    return unique;
}

// A read-only stream over a decoded block it owns; it seeks as a string stream does.
class BlockBuffer : public std::streambuf {
public:
    explicit BlockBuffer(DecodedBlock block) : block_(std::move(block)) {
        char* begin = block_.data();
        setg(begin, begin, begin + block_.size());
    }

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override {
        if ((which & std::ios_base::in) == 0) return pos_type(off_type(-1));
        const off_type base = direction == std::ios_base::beg   ? 0
                              : direction == std::ios_base::cur ? gptr() - eback()
                                                                : egptr() - eback();
        const off_type target = base + offset;
        if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }

private:
    DecodedBlock block_;
};

class BlockStream : public std::istream {
public:
    explicit BlockStream(DecodedBlock block) : std::istream(nullptr), buffer_(std::move(block)) { rdbuf(&buffer_); }

private:
    BlockBuffer buffer_;
};

}  // namespace

ilzmastream::ilzmastream(const char* compressedPath, unsigned mode) {
    std::FILE* file = createTemporary(path_);
    if (file == nullptr) {
        fail(LzmaCoderResult::OpenFailed);
        return;
    }
    removeOnDestroy_ = true;
    removeOnClose_ = true;
    decodeInto(file, compressedPath, mode);
}

ilzmastream::ilzmastream(const char* compressedPath, const char* outputPath, unsigned mode) {
    std::string name = outputPath == nullptr ? std::string() : std::string(outputPath);
    const int descriptor = name.empty() ? -1 : createFresh(name);
    if (descriptor < 0) {
        fail(LzmaCoderResult::OpenFailed);
        return;
    }
    path_ = name;
    // The decoded file is this stream's own, however long its name: nobody else removes it.
    removeOnDestroy_ = true;
    std::FILE* file = fdopen(descriptor, "w+");
    if (file == nullptr) ::close(descriptor);
    decodeInto(file, compressedPath, mode);
}

ilzmastream::ilzmastream(const unsigned char* data, unsigned length) {
    DecodedBlock decoded;
    result_ = lzmaDecodeMemory(data, length, lzmaDecodedSizeLimit(), decoded);
    if (result_ != LzmaCoderResult::Ok) {
        fail(result_);
        return;
    }
    // The stream reads the decoded block where it lies: the decoded bytes are held once.
    stream_ = std::make_unique<BlockStream>(std::move(decoded));
}

ilzmastream::~ilzmastream() {
    stream_.reset();
    if (removeOnDestroy_) removeFile();
}

void ilzmastream::decodeInto(std::FILE* file, const char* compressedPath, unsigned mode) {
    if (file == nullptr) {
        result_ = LzmaCoderResult::OpenFailed;
    } else {
        result_ = compressedPath == nullptr ? LzmaCoderResult::OpenFailed
                                            : lzmaDecodeFile(compressedPath, file, lzmaDecodedSizeLimit());
        if (std::fclose(file) != 0 && result_ == LzmaCoderResult::Ok) result_ = LzmaCoderResult::WriteFailed;
    }
    if (result_ != LzmaCoderResult::Ok) {
        // Whatever was decoded before the failure is not presented as data.
        nv_unlink(path_.c_str());
        removeOnDestroy_ = removeOnClose_ = false;
        fail(result_);
        return;
    }
    auto file_stream = std::make_unique<std::ifstream>(path_, withBit(mode, std::ios_base::in));
    if (!file_stream->is_open()) {
        file_stream->setstate(std::ios_base::failbit);
        result_ = LzmaCoderResult::OpenFailed;
    }
    stream_ = std::move(file_stream);
}

void ilzmastream::fail(LzmaCoderResult why) {
    result_ = why;
    auto failed = std::make_unique<std::istringstream>();
    failed->setstate(std::ios_base::failbit);
    stream_ = std::move(failed);
}

void ilzmastream::removeFile() {
    nv_unlink(path_.c_str());
    removeOnDestroy_ = removeOnClose_ = false;
}

void ilzmastream::close() {
    auto* file = dynamic_cast<std::ifstream*>(stream_.get());
    if (file == nullptr) {
        // The memory form, and a file form that never had a file.
        if (path_.empty() && result_ == LzmaCoderResult::Ok) return;
        stream_->setstate(std::ios_base::failbit);
        return;
    }
    if (!file->is_open()) {
        file->setstate(std::ios_base::failbit);
        return;
    }
    file->close();  // sets failbit itself when closing fails
    if (removeOnClose_) removeFile();
}

olzmastream::olzmastream(const char* destinationPath, unsigned mode) {
    auto file = std::make_unique<std::ofstream>();
    const std::size_t length = destinationPath == nullptr ? kPathCapacity : std::strlen(destinationPath);
    if (length == 0 || length >= kPathCapacity) {
        file->setstate(std::ios_base::failbit);
        stream_ = std::move(file);
        return;
    }
    destinationPath_ = destinationPath;
    if (std::FILE* created = createTemporary(tempPath_)) {
        std::fclose(created);
        file->open(tempPath_, withBit(mode, std::ios_base::out));
    }
    if (!file->is_open()) file->setstate(std::ios_base::failbit);
    stream_ = std::move(file);
}

olzmastream::~olzmastream() {
    auto& file = static_cast<std::ofstream&>(*stream_);
    if (file.is_open()) {
        file.flush();
        file.close();
    }
    if (!tempPath_.empty()) {
        if (file.fail()) {
            norvaso::common_code::Logger::log(norvaso::common_code::LoggerLevelError,
                                              norvaso::common_code::category::Service,
                                              "LZMA output to %s not written: its content could not be stored\n",
                                              destinationPath_.c_str());
        } else {
            const LzmaCoderResult result = lzmaEncodeFile(tempPath_.c_str(), destinationPath_.c_str());
            if (result != LzmaCoderResult::Ok) {
                norvaso::common_code::Logger::log(norvaso::common_code::LoggerLevelError,
                                                  norvaso::common_code::category::Service,
                                                  "LZMA output to %s not written: %s\n", destinationPath_.c_str(),
                                                  describe(result));
            }
        }
        nv_unlink(tempPath_.c_str());
    }
}

}  // namespace ostrel
