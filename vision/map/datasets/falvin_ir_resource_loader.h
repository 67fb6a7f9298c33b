#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vision/map/collection/map_collection.h"
#include "vision/map/collection/map_collection_file.h"
#include "vision/recognition/dataset.h"

namespace ostrel {

// Turns collection files into datasets and back: map collections (.nvo) loaded on a thread of
// their own or synchronously, or only their summaries; map collections saved; image-target
// collections (.nvc) loaded from a path, memory or a stream; run-time image-target datasets
// built from an image or a zip of images, and merged.
//
// Paths come from worlds' scripts: loads read only files inside the configured folders and
// saves write only inside the save folder (dataset_file_settings.h, dataset_paths.h). A refused
// path fails as an unreadable (loads) or unwritable (saves) one.
//
// One loader runs one asynchronous load at a time; the static operations need no loader and
// run on the caller's thread.
class FalvinIrResourceLoader {
public:
    // Error codes of the asynchronous load.
    static constexpr int kInvalidFormat = 1001;
    static constexpr int kUnreadablePath = 1002;
    static constexpr char kInvalidFormatMessage[] =
        "Invalid/Unexpected MapCollection format. 'maps/0', 'majorTree' or 'forest' is missing.";
    // The nice value a load thread takes (when it is lower and may be changed): the render
    // thread and the engine's workers go first where a load competes with them for a core.
    static constexpr int kLoadNiceValue = 10;

    // The loaded collection and whether any of its maps holds an edge model (hybrid tracking).
    using LoadedCallback = std::function<void(std::shared_ptr<DatasetBase>, bool)>;
    // An error code and its message.
    using FailedCallback = std::function<void(int, const std::string&)>;

    // State of one asynchronous load, shared by the loader and its load thread.
    struct Status {
        std::atomic<bool> running{true};     // the result has not been handed to a callback yet
        std::atomic<bool> cancelled{false};  // the owner wants no callback
    };

    FalvinIrResourceLoader() = default;
    // Waits for a load that was not cancelled; a cancelled one finishes on its own, calling
    // nothing.
    ~FalvinIrResourceLoader();
    FalvinIrResourceLoader(FalvinIrResourceLoader&& other) noexcept = default;
    // Lets go of this loader's load as the destructor does, then takes over other's.
    FalvinIrResourceLoader& operator=(FalvinIrResourceLoader&& other) noexcept;
    FalvinIrResourceLoader(const FalvinIrResourceLoader&) = delete;
    FalvinIrResourceLoader& operator=(const FalvinIrResourceLoader&) = delete;

    // Starts reading the map collection file on a new thread (at kLoadNiceValue) and returns at
    // once. On that thread, exactly one callback is called, unless the load was cancelled or that callback
    // is empty: onLoaded with the collection, or onFailed with kUnreadablePath ("Unable to
    // create input stream from path '<path>'." and the system's text for the cause, when there
    // is one) or kInvalidFormat (kInvalidFormatMessage; a collection whose reading threw gets
    // this code too, with the exception's text). isLoading() is already false when the
    // callback runs. A load still running from an earlier call is first let go of as the
    // destructor does. std::system_error when the thread cannot be started.
    void loadMapCollection(const std::string& path, LoadedCallback onLoaded, FailedCallback onFailed);
    // True from the start of a load until its result is handed to a callback (for ever when
    // no callback is called). False before any load.
    bool isLoading() const;
    // No callback of the current load is called unless it has already begun. Does nothing
    // before any load.
    void cancel();

    // Synchronous load on a thread of its own, waited for. True with `dataset` set when the
    // collection was read; otherwise `dataset` is unchanged. `sdkVersion` is not used.
    static bool loadMapCollection(std::string path, std::shared_ptr<DatasetBase>& dataset, int sdkVersion = 0);
    // Reads only a map collection file's summaries (no maps). True with `dataset` set to a
    // collection holding them when the file has summaries taken from its maps; otherwise
    // false and `dataset` unchanged.
    static bool loadMapCollectionInfo(std::string path, std::shared_ptr<DatasetBase>& dataset);
    // Saves a map collection to `path` inside the save folder; the name must end in ".nvo".
    // The active map is named after the file (the part before the last ".nvo") unless it has
    // a name, and the collection's creation date, version, summaries and id are set. The file
    // is written completely beside its target and then put in its place: a failed save leaves
    // an existing file as it was. False, writing nothing, for an empty pointer, a dataset that
    // is not a map collection, one without maps, an active map without points and without
    // edge-tracking points, or a refused path; false too when writing fails.
    static bool saveMapCollection(std::shared_ptr<DatasetBase>& dataset, std::string path);

    // An image-target collection file (LZMA-alone around the tar layout), decoded through a
    // temporary file "<directory>/<number>" that is removed afterwards. When it cannot be read
    // as a good collection, the result of createNVCFromFile on the path. The collection keeps
    // `directory` and the number as its configured directory and name. When the result is
    // false, why is logged and, when `failure` is given, put there: a refused path (with the
    // system's text: a folder, a FIFO, ...), a collection that could not be decoded (a stream
    // decoding beyond lzmaDecodedSizeLimit(), corrupt data, ...), or a file that is neither.
    static bool loadNVC(std::string path, std::string directory, std::shared_ptr<DatasetBase>& dataset,
                        std::string* failure = nullptr);
    // A run-time image-target dataset (HE variant) built from an image file or a zip of images.
    // `dataset` receives the dataset whether or not a target was built; the result says whether
    // one was. False with `dataset` unchanged for a refused path.
    static bool createNVCFromFile(const std::string& path, std::shared_ptr<DatasetBase>& dataset);
    // An image-target collection held in memory as an LZMA-alone block. True when it reads as a
    // good collection; `dataset` is set whenever the block could be decoded.
    static bool loadNVCFromMemory(const std::uint8_t* data, unsigned size, std::string directory,
                                  std::shared_ptr<DatasetBase>& dataset);
    // An image-target collection read straight from the stream (the tar layout, no LZMA). True
    // when it reads as a good collection; `dataset` is set whenever the stream was good.
    static bool loadNVCFromStream(std::istream& in, std::string directory, std::shared_ptr<DatasetBase>& dataset);

    // One run-time dataset (plain variant) holding the targets of all the given run-time
    // datasets, in order; of several targets of one name only the first is kept. Empty for an
    // empty list, or when any entry is missing, not a run-time dataset or not good.
    static std::shared_ptr<DatasetBase> mergeDatasets(const std::vector<std::shared_ptr<DatasetBase>>& datasets);

private:
    // What the destructor does: join, or detach a cancelled load.
    void release();

    std::shared_ptr<Status> status_;
    std::thread thread_;
};

// The outcome of reading one map collection file as the load thread reads it.
struct MapCollectionLoad {
    std::shared_ptr<MapCollection> collection;  // null when the load failed
    bool hybrid = false;                        // some map holds an edge model
    int errorCode = 0;
    std::string errorMessage;
};

using MapCollectionFileReader = std::function<MapCollectionReadResult(const std::string&, MapCollection&)>;

// Checks the path (resolveDatasetLoadPath) and reads the file with `reader` (readMapCollectionFile
// by default). Never throws: an exception of the reader becomes kInvalidFormat with its text,
// logged at level 8.
MapCollectionLoad loadMapCollectionFile(const std::string& path, const MapCollectionFileReader& reader = {});

// The kUnreadablePath message for `path` and a system error number (0: none).
std::string unreadablePathMessage(const std::string& path, int error);

}  // namespace ostrel
