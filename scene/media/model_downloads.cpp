#include "scene/media/model_downloads.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "scene/core/quorvel_engine.h"

namespace norvaso::sdk_core {

struct ModelDownloads::Link {
    QuorvelEngine* engine;
    // Guarded by the engine lock; null once the interface is gone.
    universal_sdk::ResourceManagerCallbackInterface* target;
};

namespace {

struct DownloadTicket {
    std::shared_ptr<ModelDownloads::Link> link;
    long id = 0;
};

// The one receiver every model download is answered to. Never destroyed: the resource manager
// may answer as long as it lives.
class DownloadForwarder : public universal_sdk::ResourceManagerCallbackInterface {
public:
    const void* add(std::shared_ptr<ModelDownloads::Link> link, long id) {
        std::lock_guard<std::mutex> guard(mutex_);
        const uintptr_t serial = next_++;
        tickets_.emplace(serial, DownloadTicket{std::move(link), id});
        return reinterpret_cast<const void*>(serial);
    }

    void withdraw(const ModelDownloads::Link* link) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto it = tickets_.begin(); it != tickets_.end();) {
            it = it->second.link.get() == link ? tickets_.erase(it) : std::next(it);
        }
    }

    void responseData(const void*, std::shared_ptr<std::vector<unsigned char>>, long) override {
        // Archives are asked for as files.
    }

    void responseFile(const void* requestor, const std::string& path, long timestamp) override {
        forward(requestor, [&](ResourceManagerCallbackInterface& target, const long& id) {
            target.responseFile(&id, path, timestamp);
        });
    }

    void responseError(const void* requestor, const sdk::Error& error) override {
        forward(requestor, [&](ResourceManagerCallbackInterface& target, const long& id) {
            target.responseError(&id, error);
        });
    }

private:
    template <class Call>
    void forward(const void* requestor, Call&& call) {
        DownloadTicket ticket;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            const auto found = tickets_.find(reinterpret_cast<uintptr_t>(requestor));
            if (found == tickets_.end()) {
                return;
            }
            ticket = std::move(found->second);
            tickets_.erase(found);
        }
        // The engine outlives its resource manager, which is answering now.
        EngineLockGuard lock(*ticket.link->engine);
        if (ticket.link->target != nullptr) {
            call(*ticket.link->target, ticket.id);
        }
    }

    std::mutex mutex_;
    uintptr_t next_ = 1;
    std::unordered_map<uintptr_t, DownloadTicket> tickets_;
};

DownloadForwarder& forwarder() {
    static DownloadForwarder* instance = new DownloadForwarder();
    return *instance;
}

}  // namespace

ModelDownloads::ModelDownloads(QuorvelEngine& engine,
                               universal_sdk::ResourceManagerCallbackInterface& target)
    : engine_(engine), link_(std::make_shared<Link>(Link{&engine, &target})) {}

ModelDownloads::~ModelDownloads() {
    EngineLockGuard lock(engine_);
    link_->target = nullptr;
    forwarder().withdraw(link_.get());
}

void ModelDownloads::request(const std::string& url, long id) {
    const void* token = forwarder().add(link_, id);
    engine_.getResourceManager().newRequest(url, token, forwarder(), std::bitset<4>(4));
}

}  // namespace norvaso::sdk_core
