#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sdk/foundation/error.h"

namespace norvaso::sdk {

// A collection file named by a URL (a target collection for image trackers, a map collection
// for object and instant trackers), fetched once as a local file for the trackers built on it.
class TargetCollectionResource {
public:
    // Told once whether the file arrived; on failure with error 1001 in
    // "com.norvaso.target_collection_resource".
    using LoadCompletion = std::function<void(bool success, std::unique_ptr<Error> error)>;

    virtual ~TargetCollectionResource() = default;

    virtual const std::string& getURL() const = 0;
    virtual void load(LoadCompletion completion) = 0;
    // True while the file is being fetched.
    virtual bool isLoading() const = 0;
    // Withdraws a fetch in progress; its completion is never called.
    virtual void cancelLoading() = 0;
};

}  // namespace norvaso::sdk
