#include "sdk/foundation/network_session.h"

#include <exception>
#include <utility>

#include "sdk/foundation/header_line_parser.h"
#include "sdk/foundation/logger.h"

namespace norvaso::common_code {
namespace {

constexpr const char* kImplementationDomain = "com.norvaso.network_implementation";
constexpr const char* kRequestFailedMessage = "Error executing network session request";

// Handlers are the caller's code; one that throws must not end the worker (nor the process).
template <typename Call>
void callHandler(const char* which, Call&& call) {
    try {
        call();
    } catch (const std::exception& exception) {
        Logger::log(LoggerLevelError, category::Network, "Network session %s handler threw: %s",
                    which, exception.what());
    } catch (...) {
        Logger::log(LoggerLevelError, category::Network,
                    "Network session %s handler threw a non-standard exception", which);
    }
}

}  // namespace

NetworkSession::SessionItem::SessionItem(std::shared_ptr<NetworkRequest> request,
                                         SuccessHandler successHandler, ErrorHandler errorHandler)
    : request_(std::move(request)),
      successHandler_(std::move(successHandler)),
      errorHandler_(std::move(errorHandler)) {}

NetworkSession::NetworkSession()
    : component_(
          nullptr,
          [this](char* data, std::size_t size, std::size_t count) {
              return takeBody(data, size, count);
          },
          [this](char* data, std::size_t size, std::size_t count) {
              return takeHeaderLine(data, size, count);
          },
          [this](double, double, double, double) { return cancelled_ ? 1 : 0; }) {}

NetworkSession::~NetworkSession() {
    if (worker_.joinable()) NetworkSession::close();
}

bool NetworkSession::open() {
    std::lock_guard state(stateMutex_);
    if (worker_.joinable()) return open_;
    const bool started = NetworkOperation::open();
    std::lock_guard queue(queueMutex_);
    open_ = started;
    return started;
}

void NetworkSession::close() {
    if (working_) cancelled_ = true;
    {
        std::lock_guard queue(queueMutex_);
        open_ = false;
        wake_ = true;
    }
    queueSignal_.notify_one();
    NetworkOperation::close();
}

void NetworkSession::load(std::shared_ptr<NetworkRequest> request, SuccessHandler successHandler,
                          ErrorHandler errorHandler) {
    {
        std::lock_guard queue(queueMutex_);
        queue_.emplace_back(std::move(request), std::move(successHandler),
                            std::move(errorHandler));
        wake_ = true;
    }
    queueSignal_.notify_one();
}

std::size_t NetworkSession::takeBody(const char* data, std::size_t size, std::size_t count) {
    const std::size_t bytes = size * count;
    responseBody_->insert(responseBody_->end(), data, data + bytes);
    return bytes;
}

std::size_t NetworkSession::takeHeaderLine(char* data, std::size_t size, std::size_t count) {
    const std::size_t bytes = size * count;
    // The first value of a name wins: the first status line stays, and the blank line that
    // ends the block finds "status-line" taken.
    responseHeaderFields_.insert(HeaderLineParser::parseLine(data, bytes));
    return bytes;
}

void NetworkSession::execute() {
    // `open` holds this while it starts the worker, so the loop below sees the open flag set.
    std::lock_guard state(stateMutex_);
    while (open_) {
        std::list<SessionItem> batch;
        {
            std::unique_lock queue(queueMutex_);
            queueSignal_.wait(queue, [this] { return wake_; });
            batch.swap(queue_);
            wake_ = false;
        }
        working_ = true;
        while (!batch.empty()) {
            perform(batch.front());
            batch.pop_front();  // releases the request and the handlers
        }
        working_ = false;
    }
}

void NetworkSession::perform(SessionItem& item) {
    // A request taken while the session is paused is dropped without a transfer.
    if (cancelled_ || !item.request_) return;

    component_.setRequest(item.request_);
    component_.prepareExecution();
    long status = 0;
    const CURLcode result = component_.execute(&status);

    if (!cancelled_) {
        if (result != CURLE_OK) {
            if (item.errorHandler_) {
                std::string text = component_.getErrorMessage();
                if (text.empty()) text = curl_easy_strerror(result);
                const sdk::Error underlying(result, kImplementationDomain, text, nullptr, false);
                const NetworkError error(NetworkErrorCodeRequestFailed, kRequestFailedMessage,
                                         std::make_unique<sdk::Error>(underlying));
                callHandler("error", [&] { item.errorHandler_(error); });
            }
        } else if (item.successHandler_) {
            std::shared_ptr<ResponseBody> body = ResponseBody::create(
                responseHeaderFields_, responseBody_, item.request_->getMultipartLimits());
            HTTPResponse response(status, responseHeaderFields_, std::move(body));
            response.setTotalDuration(component_.getExecutionDurationInformation().totalDuration);
            callHandler("success", [&] { item.successHandler_(this, response); });
        }
    }

    component_.reset(false);
    component_.setRequest(nullptr);
    responseHeaderFields_.clear();
    responseBody_->clear();
}

}  // namespace norvaso::common_code
