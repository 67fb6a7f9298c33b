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
// reopening replays every queued request that was not a synchronous one.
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
    JsonString suppressInterfaceMethodCall(Json::Value request);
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

private:
    JsonString handle(Json::Value&& request);

    MethodTable methods_;
    std::vector<std::unique_ptr<BaseQuorvelInterface>> interfaces_;
    std::unordered_map<std::string, BaseQuorvelInterface*> runtimeInterfaces_;
    bool open_ = false;
    Json::CharReaderBuilder reader_;
    // Made once from reader_; used under the request mutex only.
    std::unique_ptr<Json::CharReader> parser_;
    std::vector<Json::Value> suppressed_;
    std::recursive_mutex requestMutex_;
    std::mutex handlerMutex_;
};

}  // namespace norvaso::sdk_core
