#pragma once

#include <map>
#include <memory>
#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/media/image_loader.h"
#include "scene/media/image_resource.h"
#include "sdk/foundation/resource_manager_callback_interface.h"

namespace norvaso::sdk_core {

// "imageResourceInterface": creates image resources, receives their downloads from the engine's
// resource manager and their decodes from the five loaders, and hands the results to the
// resources under the engine lock. A result for an id no longer held is dropped.
class ImageResourceInterface : public QuorvelInterfaceObject<ImageResource>,
                               public universal_sdk::ResourceManagerCallbackInterface,
                               public ImageLoaderObserver {
public:
    static const std::string NATIVE_IMAGE;
    // The page's onError text when the texture budget refuses a decoded picture.
    static constexpr const char* kTextureMemoryExhausted = "Texture memory exhausted";

    explicit ImageResourceInterface(QuorvelEngine& engine);
    // Withdraws the downloads still pending and ends the loaders after their current decodes;
    // gives up the engine lock meanwhile when the calling thread holds it.
    ~ImageResourceInterface() override;

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    void deleteObject(QuorvelObject* object) override;

    long createImage(const Json::Value& request);
    void setOnLoadedTriggerActive(const Json::Value& request);
    void setOnErrorTriggerActive(const Json::Value& request);
    int getWidth(const Json::Value& request);
    int getHeight(const Json::Value& request);
    bool isLoaded(const Json::Value& request);

    // Asks the engine's resource manager for the resource's bytes (ImageResource::loadImage).
    void requestImage(const ImageResource& image);

    void responseData(const void* requestor, std::shared_ptr<std::vector<unsigned char>> data,
                      long timestamp) override;
    void responseFile(const void* requestor, const std::string& path, long timestamp) override;
    void responseError(const void* requestor, const sdk::Error& error) override;

    void imageLoaderFinishedLoadingImageData(ImageLoader& loader, long objectId, unsigned width,
                                             unsigned height, const void* pixels,
                                             unsigned byteCount, bool unpremultiply) override;
    void imageLoaderFailedToLoadImageData(ImageLoader& loader, long objectId,
                                          const std::string& message) override;
    void errorLoadingImage(long objectId, const std::string& message);

    size_t pendingDownloadCountForTesting();

private:
    // The requestor token of one download: the object it is for and the URL (to withdraw it).
    struct Download {
        long objectId;
        std::string url;
    };
    // Takes the token out of the pending set; false when it is not (or no longer) there.
    bool takeDownload(const void* requestor, long& objectId);

    std::map<const void*, std::unique_ptr<Download>> downloads_;
    bool shuttingDown_ = false;
    std::unique_ptr<ImageLoadingQueue> queue_;
};

// The engine's image resource interface; null when the engine was built without it.
ImageResourceInterface* imageResourceInterfaceOf(QuorvelEngine& engine);

}  // namespace norvaso::sdk_core
