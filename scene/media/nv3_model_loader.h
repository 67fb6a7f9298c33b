#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "scene/media/model_loader_listener.h"
#include "sdk/foundation/zip_manager.h"

namespace norvaso::sdk_core {

// The texts a failed archive is reported with.
inline constexpr const char* kNv3NotAZipMessage =
    "The .nv3 file could not be extracted. Seems to be a corrupted .nv3 file.";
inline constexpr const char* kNv3ExtractionFailedMessage =
    "The .nv3 file seems to be corrupted. No model folder found.";
inline constexpr const char* kNv3VersionMessage =
    "The .nv3 version is not supported in this SDK version.";
inline constexpr const char* kNv3EntryOutsideMessage =
    "The .nv3 file was refused: an entry's name leads outside its model folder.";
// The text of an archive refused for what it holds (kNv3ExtractionFailedMessage when nothing
// was refused and an entry could still not be extracted).
std::string nv3RefusalMessage(common_code::ZipRefusal refusal,
                              const common_code::ZipExtractionLimits& limits);

// Unpacks one model archive (.nv3, a zip file whose "model" folder holds the 3D engine's
// bundle and a version file) into its extraction folder on a thread of its own, checks the
// format version and reports exactly one outcome to its listener, on that thread.
//
// The archive is outside input: everything it writes goes through ZipManager, which keeps every
// entry below the folder, writes regular files only and bounds what an extraction may write. A
// failed or cancelled load removes the folder; a version that is refused leaves it for the cache.
//
// Cancellation (cancel, or destruction before the report) waits for the thread; whichever of the
// thread and the canceller marks the loader finished first decides whether the listener hears
// anything. A loader destroyed from inside its own report lets the thread go instead of joining it.
class Nv3ModelLoader {
public:
    static constexpr const char* kVersionFile = "/model/version";

    Nv3ModelLoader(std::string archivePath, std::string extractionFolder,
                   ModelLoaderListener& listener);
    ~Nv3ModelLoader();
    Nv3ModelLoader(const Nv3ModelLoader&) = delete;
    Nv3ModelLoader& operator=(const Nv3ModelLoader&) = delete;

    // Starts the unpacking thread (once).
    void load();
    // Before the report: marks the loader finished and waits for the thread (which then removes
    // the folder and tells nobody). Afterwards: nothing.
    void cancel();

    const std::string& getFilename() const { return archivePath_; }
    const std::string& getTempDirectory() const { return extractionFolder_; }
    // "format" of the version file: an integer within 32 bits, at most 4.
    bool isVersionSupported() const;

    // What one extraction may write (ZipManager's limits by default).
    void setLimits(const common_code::ZipExtractionLimits& limits) { limits_ = limits; }
    const common_code::ZipExtractionLimits& getLimits() const { return limits_; }
    // What the extraction refused and wrote; set on the loader's thread before it reports.
    const common_code::ZipExtractionReport& getExtractionReport() const { return report_; }
    // Whether the report leaves the unpacked folder on disk (a whole extraction, its version
    // accepted or not); set before the report.
    bool keepsFolder() const { return keepsFolder_; }

private:
    void run();
    void finishedLoading();
    void errorLoading(const std::string& message);
    void removeFolder() const;
    // Waits for the thread unless called on it (then lets it go).
    void joinOrDetach();

    const std::string archivePath_;
    const std::string extractionFolder_;
    ModelLoaderListener& listener_;
    common_code::ZipExtractionLimits limits_;
    common_code::ZipExtractionReport report_;
    bool keepsFolder_ = false;
    // Guards thread_: the thread itself may reach it (destroyed inside its own report) while
    // load is still storing it.
    std::mutex threadMutex_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
};

}  // namespace norvaso::sdk_core
