#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvaso::ios {

class NVMediaLoaderManager;

// A sound loader as the manager drives it.
class NVMediaLoader {
  public:
    virtual ~NVMediaLoader() = default;
    virtual void startLoading() = 0;
    virtual void cancelLoading() = 0;
};

// The sound loaders of one AR view, so that the view can cancel them when it stops and start
// them again when it starts.
//
// Threads: any.
class NVMediaLoaderManager : public std::enable_shared_from_this<NVMediaLoaderManager> {
  public:
    // Makes the sound loader of a URL (the media services provide it).
    using LoaderFactory = std::function<std::shared_ptr<NVMediaLoader>(
        const std::shared_ptr<NVMediaLoaderManager>&, const std::string&)>;

    explicit NVMediaLoaderManager(LoaderFactory factory);

    void loadAudioResourceForURL(const std::string& url);
    void mediaLoaderDidFinish(const NVMediaLoader* loader);
    // Cancels every active loader; `keep`: they start again at resumeCanceledRequests.
    void cancelAllRequests(bool keep);
    void resumeCanceledRequests();

    std::size_t activeCount() const;
    std::size_t canceledCount() const;

  private:
    LoaderFactory factory_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<NVMediaLoader>> activeMediaLoader_;
    std::vector<std::shared_ptr<NVMediaLoader>> canceledMediaLoader_;
};

}  // namespace norvaso::ios
