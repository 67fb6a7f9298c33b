#pragma once

#include <memory>
#include <string>

#include "sdk/foundation/resource_manager_callback_interface.h"

namespace norvaso::sdk_core {

class QuorvelEngine;

// Asks the engine's resource manager for model archives as local files on behalf of an
// interface, and forwards each answer to it under the engine lock with the token pointing at
// the requesting model's id.
//
// The resource manager may answer from its loader thread after the interface is gone (the
// engine deletes its interfaces before its resource manager): answers go through one
// process-wide receiver that finds the request in a table, and an interface withdraws its
// entries (under the engine lock) when it goes, so a late answer reaches nobody.
class ModelDownloads {
public:
    ModelDownloads(QuorvelEngine& engine, universal_sdk::ResourceManagerCallbackInterface& target);
    ~ModelDownloads();
    ModelDownloads(const ModelDownloads&) = delete;
    ModelDownloads& operator=(const ModelDownloads&) = delete;

    // A file-cache request for the URL; the answer may come before this returns.
    void request(const std::string& url, long id);

    // The model id a forwarded answer's token points at.
    static long idOf(const void* token) { return *static_cast<const long*>(token); }

    struct Link;

private:
    QuorvelEngine& engine_;
    std::shared_ptr<Link> link_;
};

}  // namespace norvaso::sdk_core
