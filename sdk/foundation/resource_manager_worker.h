#pragma once

#include <string>

namespace norvaso::universal_sdk {

// What a resource manager asks of its owner: where its disk cache lives, and a word when the
// manager goes.
class ResourceManagerWorker {
public:
    virtual ~ResourceManagerWorker() = default;
    virtual std::string getCacheDirectoryURL() = 0;
    // Called once, when the manager is destroyed.
    virtual void resourceManagerShutsDown() = 0;
};

}  // namespace norvaso::universal_sdk
