#pragma once

#include <string>

namespace norvaso::universal_sdk {

// What a resource manager asks of its owner.
class ResourceManagerWorker {
public:
    virtual ~ResourceManagerWorker() = default;

    // The folder of the manager's file cache (created when missing).
    virtual std::string getCacheDirectoryURL() = 0;
    // Called once while the manager is destroyed, before its loader is joined.
    virtual void resourceManagerShutsDown() = 0;
};

}  // namespace norvaso::universal_sdk
