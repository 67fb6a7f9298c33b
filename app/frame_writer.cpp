#include "app/frame_writer.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>

#include "gpu/gpu_error.h"

namespace {

struct Encoding {
    std::vector<std::uint8_t>* out;
    std::string problem;
};

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* encoding = static_cast<Encoding*>(png_get_io_ptr(png));
    encoding->out->insert(encoding->out->end(), data, data + length);
}

void flushNothing(png_structp) {}

// libpng reports errors by a long jump back into encode; the text is kept for the caller.
void failEncoding(png_structp png, png_const_charp message) {
    auto* encoding = static_cast<Encoding*>(png_get_error_ptr(png));
    encoding->problem = message != nullptr ? message : "libpng failed";
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

norvaso::sdk::CallStatus notWritten(const std::string& path, const std::string& why) {
    return {false, norvaso::gpu::gpuError(norvaso::gpu::GpuErrorCode::PngWrite, "PNG '" + path + "' not written: " + why)};
}

}  // namespace

NVFrameWriter::NVFrameWriter(std::size_t maxWaiting) : maxWaiting_(maxWaiting > 0 ? maxWaiting : 1) {}

NVFrameWriter::~NVFrameWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool NVFrameWriter::encode(const norvaso::gpu::RgbaImage& image, std::string& problem) {
    encoded_.clear();
    Encoding encoding{&encoded_, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoding, failEncoding, ignoreWarning);
    if (png == nullptr) {
        problem = "libpng could not start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Nothing with a destructor may be made between setjmp and the end of the encoding.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        problem = info == nullptr ? std::string("libpng could not start") : encoding.problem;
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &encoding, appendBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    const std::size_t row = image.rowBytes();
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y) * row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

norvaso::sdk::CallStatus NVFrameWriter::write(const norvaso::gpu::RgbaImage& image, const std::string& path) {
    // libpng takes the row stride as a 32-bit signed value.
    if (image.width < 1 || image.height < 1 || image.width > INT32_MAX / 4 ||
        image.pixels.size() != image.rowBytes() * static_cast<std::size_t>(image.height)) {
        return notWritten(path, "the image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                                 " holds " + std::to_string(image.pixels.size()) + " bytes");
    }
    std::string problem;
    if (!encode(image, problem)) return notWritten(path, problem);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return notWritten(path, std::strerror(errno));
    const bool written = std::fwrite(encoded_.data(), 1, encoded_.size(), file) == encoded_.size();
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written) return notWritten(path, std::strerror(writeError));
    if (!closed) return notWritten(path, std::strerror(errno));
    return norvaso::sdk::CallStatus::Success();
}

bool NVFrameWriter::submit(const norvaso::gpu::RgbaImage& image, const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || waiting_.size() < maxWaiting_; });
    if (failure_) return false;
    Frame frame;
    frame.path = path;
    frame.image.width = image.width;
    frame.image.height = image.height;
    if (!spare_.empty()) {
        frame.image.pixels = std::move(spare_.back());
        spare_.pop_back();
    }
    frame.image.pixels.assign(image.pixels.begin(), image.pixels.end());
    waiting_.push_back(std::move(frame));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    lock.unlock();
    changed_.notify_all();
    return true;
}

void NVFrameWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // ending, nothing left
        Frame frame = std::move(waiting_.front());
        waiting_.pop_front();
        writing_ = true;
        lock.unlock();
        // Only this thread sets failure_, and it empties the queue when it does: a frame taken
        // here follows no failure.
        const norvaso::sdk::CallStatus status = write(frame.image, frame.path);
        lock.lock();
        writing_ = false;
        if (!status.success) {
            failure_ = Failure{frame.path, status.error};
            waiting_.clear();
        } else {
            ++written_;
        }
        spare_.push_back(std::move(frame.image.pixels));
        changed_.notify_all();
    }
}

void NVFrameWriter::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || (waiting_.empty() && !writing_); });
}

long NVFrameWriter::written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

std::optional<NVFrameWriter::Failure> NVFrameWriter::failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}
