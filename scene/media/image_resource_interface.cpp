#include "scene/media/image_resource_interface.h"

#include <bitset>
#include <utility>
#include <vector>

#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"

namespace norvaso::sdk_core {

const std::string ImageResourceInterface::NATIVE_IMAGE = "@native";

namespace {

// The resource manager's memory-cache request: the answer is the bytes.
constexpr unsigned long kMemoryCacheRequest = 2;

}  // namespace

ImageResourceInterface::ImageResourceInterface(QuorvelEngine& engine)
    : QuorvelInterfaceObject(engine), queue_(std::make_unique<ImageLoadingQueue>(*this)) {}

ImageResourceInterface::~ImageResourceInterface() {
    queue_->setShuttingDown();
    std::map<const void*, std::unique_ptr<Download>> downloads;
    {
        EngineLockGuard lock(getEngine());
        shuttingDown_ = true;
        downloads.swap(downloads_);
    }
    // A loader or the resource manager's thread may be waiting for the engine lock to deliver:
    // this thread gives it up while they finish, and withdrawing a download waits for an answer
    // in progress, whose receiver takes that lock.
    int released = 0;
    while (getEngine().unlockEngine()) {
        ++released;
    }
    for (const auto& [token, download] : downloads) {
        getEngine().getResourceManager().cancelRequest(download->url, token);
    }
    queue_.reset();
    for (int i = 0; i < released; ++i) {
        getEngine().lockEngine();
    }
}

long ImageResourceInterface::createImage(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    const std::string uri = readString(request, "uri");
    const bool onLoaded = readBool(request, "onLoadedTriggerActive");
    const bool onError = readBool(request, "onErrorTriggerActive");
    ImageResource* image = createObject(request, [&] {
        return new ImageResource(uri, onLoaded, onError, getEngine());
    });
    if (image == nullptr) {
        return -1;
    }
    const long id = static_cast<long>(image->getId());
    // May answer at once (a cache hit, a refusal) and call the page: the image is not touched
    // afterwards.
    image->loadImage();
    return id;
}

void ImageResourceInterface::requestImage(const ImageResource& image) {
    if (shuttingDown_) {
        return;
    }
    auto download = std::make_unique<Download>(
        Download{static_cast<long>(image.getId()), image.getUri()});
    const void* token = download.get();
    const std::string url = download->url;
    downloads_.emplace(token, std::move(download));
    getEngine().getResourceManager().newRequest(url, token, *this,
                                                std::bitset<4>(kMemoryCacheRequest));
}

bool ImageResourceInterface::takeDownload(const void* requestor, long& objectId) {
    const auto found = downloads_.find(requestor);
    if (found == downloads_.end()) {
        return false;
    }
    objectId = found->second->objectId;
    downloads_.erase(found);
    return true;
}

void ImageResourceInterface::responseData(const void* requestor,
                                          std::shared_ptr<std::vector<unsigned char>> data,
                                          long /*timestamp*/) {
    EngineLockGuard lock(getEngine());
    long id = 0;
    if (!takeDownload(requestor, id) || shuttingDown_) {
        return;
    }
    queue_->addToQueue(id, std::move(data));
}

void ImageResourceInterface::responseFile(const void* /*requestor*/, const std::string& /*path*/,
                                          long /*timestamp*/) {}

void ImageResourceInterface::responseError(const void* requestor, const sdk::Error& error) {
    EngineLockGuard lock(getEngine());
    long id = 0;
    if (!takeDownload(requestor, id)) {
        return;
    }
    errorLoadingImage(id, error.getMessage());
}

void ImageResourceInterface::imageLoaderFinishedLoadingImageData(
    ImageLoader& /*loader*/, long objectId, unsigned width, unsigned height, const void* pixels,
    unsigned byteCount, bool unpremultiply) {
    EngineLockGuard lock(getEngine());
    if (ImageResource* image = get(objectId)) {
        image->finishedLoadingImage(width, height, pixels, byteCount, unpremultiply);
    }
}

void ImageResourceInterface::imageLoaderFailedToLoadImageData(ImageLoader& /*loader*/,
                                                              long objectId,
                                                              const std::string& message) {
    EngineLockGuard lock(getEngine());
    errorLoadingImage(objectId, message);
}

void ImageResourceInterface::errorLoadingImage(long objectId, const std::string& message) {
    if (ImageResource* image = get(objectId)) {
        image->errorLoadingImage(message);
    }
}

void ImageResourceInterface::setOnLoadedTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ImageResource* image = get(request)) {
        image->setOnLoadedTriggerActive(readBool(request, "onLoadedTriggerActive"));
    }
}

void ImageResourceInterface::setOnErrorTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ImageResource* image = get(request)) {
        image->setOnErrorTriggerActive(readBool(request, "onErrorTriggerActive"));
    }
}

int ImageResourceInterface::getWidth(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    ImageResource* image = get(request);
    return image != nullptr ? image->getWidth() : -1;
}

int ImageResourceInterface::getHeight(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    ImageResource* image = get(request);
    return image != nullptr ? image->getHeight() : -1;
}

bool ImageResourceInterface::isLoaded(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    ImageResource* image = get(request);
    return image != nullptr && image->isLoaded();
}

void ImageResourceInterface::registerInterfaceMethods(MethodTable& table) {
    using I = ImageResourceInterface;
    const std::string prefix = "AR.i.imageResourceInterface.";
    registerMethod(table, prefix + "createImageResource", &I::createImage);
    registerMethod(table, prefix + "setOnLoadedTriggerActive", &I::setOnLoadedTriggerActive);
    registerMethod(table, prefix + "setOnErrorTriggerActive", &I::setOnErrorTriggerActive);
    registerMethod(table, prefix + "getWidth", &I::getWidth);
    registerMethod(table, prefix + "getHeight", &I::getHeight);
    registerMethod(table, prefix + "isLoaded", &I::isLoaded);
}

std::string ImageResourceInterface::getSnapshot() {
    return debugListing("ImageResource", objects_);
}

void ImageResourceInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    getEngine().deleteObject(object);
}

size_t ImageResourceInterface::pendingDownloadCountForTesting() {
    EngineLockGuard lock(getEngine());
    return downloads_.size();
}

ImageResourceInterface* imageResourceInterfaceOf(QuorvelEngine& engine) {
    return dynamic_cast<ImageResourceInterface*>(
        engine.getInterfaceReceptionist().getRuntimeInterface("ImageResource"));
}

}  // namespace norvaso::sdk_core
