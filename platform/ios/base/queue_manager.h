#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/shims/dispatch/dispatch.h"

// Identifiers of the named queues of one AR view; each is also its queue's label.
inline constexpr const char* NVASCGCDQueueIdentifier_CameraQueueIdentifier =
    "com.norvaso.sdk.camera_capture";
inline constexpr const char* NVGCDQueueIdentifier_RenderQueueIdentifier =
    "com.norvaso.sdk.render_queue";
inline constexpr const char* NVGCDQueueIdentifier_JavaScriptBridgeQueueIdentifier =
    "com.norvaso.sdk.bridge_queue";

// The registry of named serial queues of one AR view. A queue lives while it is registered or
// held by a user; replacing or removing an entry leaves the queue working for its holders.
//
// Threads: no lock, as its users create and remove their queues while they are built and torn
// down on one thread and only look them up afterwards.
class NVACSGCDQueueManager {
  public:
    using Queue = std::shared_ptr<norvaso::dispatch::Queue>;

    NVACSGCDQueueManager() = default;

    // A new serial queue of user-interactive quality labelled `identifier`, registered under it
    // in place of any earlier one.
    Queue createQueueWithIdentifier(const std::string& identifier);
    // The registered queue, or null.
    Queue queueWithIdentifier(const std::string& identifier) const;
    void removeQueueWithIdentifier(const std::string& identifier);
    std::size_t numberOfQueues() const { return queues_.size(); }
    const std::map<std::string, Queue>& queues() const { return queues_; }
    void setQueues(std::map<std::string, Queue> queues) { queues_ = std::move(queues); }

  private:
    std::map<std::string, Queue> queues_;
};
