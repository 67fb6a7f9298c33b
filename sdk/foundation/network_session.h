#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "sdk/foundation/curl_component.h"
#include "sdk/foundation/http_response.h"
#include "sdk/foundation/network_error.h"
#include "sdk/foundation/network_operation.h"
#include "sdk/foundation/network_request.h"

namespace norvaso::common_code {

class NetworkManager;

// A worker thread with its own libcurl handle. Callers queue requests with a success handler
// (any HTTP answer, error statuses included) and an error handler (the transfer failed); the
// worker performs them one after another, in queue order, and calls the handlers on its own
// thread. Handlers should not throw; one that does is logged and the worker goes on.
//
// Pausing is a switch apart from open/closed: while it is set, the transfer in progress aborts
// at its next progress tick, queued requests are dropped unperformed, and no handler is called
// for either, until `resume`.
class NetworkSession : public NetworkOperation {
public:
    using SuccessHandler = std::function<void(NetworkSession*, const HTTPResponse&)>;
    using ErrorHandler = std::function<void(const NetworkError&)>;

    class SessionItem {
    public:
        SessionItem(std::shared_ptr<NetworkRequest> request, SuccessHandler successHandler,
                    ErrorHandler errorHandler);
        std::shared_ptr<NetworkRequest> getRequest() const { return request_; }
        SuccessHandler getSuccessHandler() const { return successHandler_; }
        ErrorHandler getErrorHandler() const { return errorHandler_; }

    private:
        friend class NetworkSession;
        std::shared_ptr<NetworkRequest> request_;
        SuccessHandler successHandler_;
        ErrorHandler errorHandler_;
    };

    // Closes a session that is still open.
    ~NetworkSession() override;

    // Starts the worker (the manager does this when it opens the session).
    bool open() override;
    // Aborts the rest of a running batch silently, ends the worker loop and waits for the
    // worker thread. Requests still queued are never performed. Not from the session's own
    // worker thread (a handler), which cannot wait for itself.
    void close() override;

    // Queues a request; either handler may be empty. Returns at once; any thread.
    void load(std::shared_ptr<NetworkRequest> request, SuccessHandler successHandler,
              ErrorHandler errorHandler);
    void pause() { cancel(); }
    void resume() { cancelled_ = false; }
    bool isPaused() const { return cancelled_; }

    // The worker loop.
    void execute() override;

private:
    friend class NetworkManager;
    NetworkSession();

    void perform(SessionItem& item);
    std::size_t takeBody(const char* data, std::size_t size, std::size_t count);
    std::size_t takeHeaderLine(char* data, std::size_t size, std::size_t count);

    CurlComponent component_;
    std::atomic<bool> open_{false};
    bool wake_ = false;  // guarded by queueMutex_
    std::mutex stateMutex_;
    std::mutex queueMutex_;
    std::condition_variable queueSignal_;
    std::list<SessionItem> queue_;
};

}  // namespace norvaso::common_code
