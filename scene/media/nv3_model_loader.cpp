#include "scene/media/nv3_model_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <utility>

#include <json/value.h>

#include "sdk/foundation/file_manager.h"
#include "sdk/foundation/logger.h"
#include "sdk/runtime/json_text.h"

namespace norvaso::sdk_core {
namespace {

// A version file is a few bytes; anything far larger is not one.
constexpr off_t kMaxVersionFileBytes = 64 * 1024;

// The file's text when it is a regular file of sensible size; opened without following a link
// and without waiting on a FIFO.
bool readVersionText(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxVersionFileBytes;
    if (ok) {
        text.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
            if (got <= 0) {
                break;
            }
            done += static_cast<size_t>(got);
        }
        text.resize(done);
    }
    ::close(fd);
    return ok;
}

}  // namespace

std::string nv3RefusalMessage(common_code::ZipRefusal refusal,
                              const common_code::ZipExtractionLimits& limits) {
    using common_code::ZipRefusal;
    switch (refusal) {
        case ZipRefusal::EntryOutside: return kNv3EntryOutsideMessage;
        case ZipRefusal::EntryTooLarge:
            return "The .nv3 file was refused: an entry unpacks to more than " +
                   std::to_string(limits.maxEntryBytes) + " bytes.";
        case ZipRefusal::TooManyBytes:
            return "The .nv3 file was refused: it unpacks to more than " +
                   std::to_string(limits.maxTotalBytes) + " bytes.";
        case ZipRefusal::TooManyEntries:
            return "The .nv3 file was refused: it holds more than " +
                   std::to_string(limits.maxEntries) + " entries.";
        case ZipRefusal::None: break;
    }
    return kNv3ExtractionFailedMessage;
}

Nv3ModelLoader::Nv3ModelLoader(std::string archivePath, std::string extractionFolder,
                               ModelLoaderListener& listener)
    : archivePath_(std::move(archivePath)),
      extractionFolder_(std::move(extractionFolder)),
      listener_(listener) {}

Nv3ModelLoader::~Nv3ModelLoader() {
    // Not finished: cancelled, and the thread removes the folder and tells nobody. Finished: the
    // thread has reported or is about to return; inside its own report it is let go.
    finished_.store(true);
    joinOrDetach();
}

void Nv3ModelLoader::load() {
    std::lock_guard<std::mutex> guard(threadMutex_);
    if (thread_.joinable() || finished_.load()) {
        return;
    }
    thread_ = std::thread([this] { run(); });
}

void Nv3ModelLoader::cancel() {
    if (finished_.exchange(true)) {
        return;
    }
    joinOrDetach();
}

void Nv3ModelLoader::joinOrDetach() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(threadMutex_);
        thread = std::move(thread_);
    }
    if (!thread.joinable()) {
        return;
    }
    // Destroyed from inside its own report (the cache does that): the thread only returns from
    // here on, so it is let go; joining would wait for itself.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

void Nv3ModelLoader::run() {
    try {
        bool opened = false;
        bool extracted = false;
        {
            // Closed before the report: the listener may destroy this loader inside it.
            common_code::ZipManager zip;
            zip.setLimits(limits_);
            opened = zip.openFile(archivePath_.c_str());
            extracted = opened && zip.unzipFile(extractionFolder_.c_str(), true);
            report_ = zip.lastExtraction();
        }
        if (!opened) {
            errorLoading(kNv3NotAZipMessage);
        } else if (!extracted) {
            // The page hears what was refused, where something was.
            errorLoading(nv3RefusalMessage(report_.refusal, limits_));
        } else {
            finishedLoading();
        }
    } catch (const std::exception& e) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::FileSystem,
                                 "model archive loader: %s", e.what());
    } catch (...) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::FileSystem,
                                 "model archive loader: unknown failure");
    }
}

void Nv3ModelLoader::finishedLoading() {
    if (finished_.exchange(true)) {
        removeFolder();
        return;
    }
    keepsFolder_ = true;
    // The listener may destroy this loader while it is being told: nothing of it is touched
    // afterwards.
    ModelLoaderListener& listener = listener_;
    const std::string path = archivePath_;
    if (isVersionSupported()) {
        listener.modelLoaded(path);
    } else {
        listener.errorLoading(path, kNv3VersionMessage);
    }
}

void Nv3ModelLoader::errorLoading(const std::string& message) {
    removeFolder();
    if (finished_.exchange(true)) {
        return;
    }
    ModelLoaderListener& listener = listener_;
    const std::string path = archivePath_;
    listener.errorLoading(path, message);
}

void Nv3ModelLoader::removeFolder() const {
    common_code::FileManager::removeDirectory(extractionFolder_,
                                              common_code::DirectoryRemoveOption::RemoveDirectory);
}

bool Nv3ModelLoader::isVersionSupported() const {
    std::string text;
    if (!readVersionText(extractionFolder_ + kVersionFile, text)) {
        return false;
    }
    Json::Value root;
    if (!universal_sdk::parseJsonText(text, root) || !root.isObject()) {
        return false;
    }
    const Json::Value& format = root["format"];
    // jsoncpp types 4.0 as a real and 2^31 as an integer that isInt refuses.
    if (!(format.type() == Json::intValue || format.type() == Json::uintValue) || !format.isInt()) {
        return false;
    }
    return format.asInt() <= 4;
}

}  // namespace norvaso::sdk_core
