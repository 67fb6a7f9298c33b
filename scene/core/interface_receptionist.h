#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/json_string.h"
#include "scene/core/method_descriptor.h"

namespace norvaso::sdk {
class TrackerManager;
}

namespace norvaso::sdk_core {

// One row of the creation table: the interface's short name and how to make it.
struct InterfaceCreationRow {
    std::string shortName;
    std::function<std::unique_ptr<BaseQuorvelInterface>(QuorvelEngine&, const sdk::TrackerManager*)>
        create;
};
using InterfaceCreationTable = std::vector<InterfaceCreationRow>;

// The dispatcher of the world's requests: parses each request text (an array is a batch, run
// element by element), looks its "is" key up in the method table and answers with the
// method's reply. While closed (the engine paused) it queues requests and answers them empty;
// reopening replays every queued request that was not a synchronous one. The queue holds at
// most the world's budget of requests and request bytes: later ones are dropped (the log says
// so once per pause). Text after the root of a request is an error: nothing of it runs.
//
// Threads: processInterfaceRequest holds the request mutex for its whole run; the open state
// and the queue have a lock of their own that open and close take (under the engine lock)
// and the request path takes only briefly, never while a method runs (reopening runs the
// queued methods with it released).
class InterfaceReceptionist {
public:
    // Creates the interfaces of the table in order and opens.
    InterfaceReceptionist(QuorvelEngine& engine, const sdk::TrackerManager* trackerManager,
                          const InterfaceCreationTable& creationTable);
    ~InterfaceReceptionist();
    InterfaceReceptionist(const InterfaceReceptionist&) = delete;
    InterfaceReceptionist& operator=(const InterfaceReceptionist&) = delete;

    JsonString processInterfaceRequest(const std::string& text);
    JsonString executeInterfaceMethodCall(Json::Value request);
    // Queues the request (each element of an array) for the reopening, within the world's
    // budget of queued requests; `textBytes` is what it takes of the request text.
    JsonString suppressInterfaceMethodCall(Json::Value request, size_t textBytes = 0);
    void closeForInterfaceRequests();
    void openForInterfaceRequests();
    void registerRuntimeInterface(const std::string& name, BaseQuorvelInterface* interface);

    // By short name; null when absent.
    BaseQuorvelInterface* getRuntimeInterface(const std::string& name) const;
    const std::unordered_map<std::string, BaseQuorvelInterface*>& getRuntimeInterfaces() const {
        return runtimeInterfaces_;
    }
    const MethodTable& getMethodTable() const { return methods_; }
    bool isOpen();

    // For tests: requests queued while closed.
    size_t suppressedCount();

private:
    JsonString handle(Json::Value&& request, size_t textBytes);
    // Queues one request unless the budget is spent; true for the first refusal since the
    // last opening (which the caller logs, with the open-state lock released). Under that lock.
    bool suppress(Json::Value&& request, size_t textBytes);
    void logQueueFull();

    MethodTable methods_;
    std::vector<std::unique_ptr<BaseQuorvelInterface>> interfaces_;
    std::unordered_map<std::string, BaseQuorvelInterface*> runtimeInterfaces_;
    bool open_ = false;
    Json::CharReaderBuilder reader_;
    // Made once from reader_; used under the request mutex only.
    std::unique_ptr<Json::CharReader> parser_;
    QuorvelEngine& engine_;
    std::vector<Json::Value> suppressed_;
    // The request text the queue holds, and whether it has refused a request since it was
    // last opened.
    size_t suppressedBytes_ = 0;
    bool suppressedFull_ = false;
    std::recursive_mutex requestMutex_;
    std::mutex handlerMutex_;
};

}  // namespace norvaso::sdk_core
