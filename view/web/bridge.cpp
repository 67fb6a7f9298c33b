#include "view/web/bridge.h"

#include <climits>
#include <cstdlib>

#include "scene/core/interface_receptionist.h"
#include "view/web/quorvel_web_view.h"

std::string NVSceneEngineRequestReceiver::processInterfaceRequest(const std::string& text) {
    return receptionist_.processInterfaceRequest(text).getText();
}

NVBridgeLane::NVBridgeLane(NVQuorvelBridge* bridge)
    : internalBridge_(bridge), manager_(bridge != nullptr ? bridge->quorvelManager() : nullptr) {
    if (manager_ != nullptr) {
        bridgeQueue_ =
            manager_->gcdQueueManager().createQueueWithIdentifier(NVGCDQueueIdentifier_JavaScriptBridgeQueueIdentifier);
    }
}

NVBridgeLane::~NVBridgeLane() {
    // Requests still queued reach the manager's engine; they run before the lane is gone.
    if (const auto queue = bridgeQueue_.lock(); queue && !queue->isCurrent()) {
        queue->sync([] {});
    }
    if (manager_ != nullptr) {
        manager_->gcdQueueManager().removeQueueWithIdentifier(NVGCDQueueIdentifier_JavaScriptBridgeQueueIdentifier);
    }
}

std::optional<std::string> NVBridgeLane::forwardInterfaceRequest(const std::string& request, unsigned type) {
    const auto queue = bridgeQueue_.lock();
    NVQuorvelWebViewManager* manager = manager_;
    // Told only of requests that go on to the queue, in the order they are queued.
    if (requestObserver_ && queue) {
        requestObserver_->bridgeWillForwardRequest(request, type != 0);
    }
    if (type == 0) {
        if (queue) {
            queue->async([manager, request] {
                NVInterfaceRequestReceiver* receiver = manager != nullptr ? manager->interfaceRequestReceiver() : nullptr;
                if (receiver != nullptr) {
                    receiver->processInterfaceRequest(request);
                }
            });
        }
        return std::nullopt;
    }
    auto reply = std::make_shared<std::string>();
    if (queue) {
        queue->sync([manager, &request, reply] {
            NVInterfaceRequestReceiver* receiver = manager != nullptr ? manager->interfaceRequestReceiver() : nullptr;
            if (receiver != nullptr) {
                *reply = receiver->processInterfaceRequest(request);
            }
        });
    }
    return *reply;
}

std::int64_t NVBridgeLane::callIdFromRequestString(const std::string& text, std::size_t& separatorIndex) {
    const auto position = text.find_first_of("{[");
    if (position == std::string::npos) {
        return -1;
    }
    // Read as a leading decimal number (spaces, a sign, digits; 0 when there is none; clamped).
    const std::string head = text.substr(0, position);
    std::size_t i = 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n')) {
        ++i;
    }
    bool negative = false;
    if (i < head.size() && (head[i] == '+' || head[i] == '-')) {
        negative = head[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    bool clamped = false;
    for (; i < head.size() && head[i] >= '0' && head[i] <= '9'; ++i) {
        const int digit = head[i] - '0';
        if (!clamped && value > (INT64_MAX - digit) / 10) {
            clamped = true;
        }
        if (!clamped) {
            value = value * 10 + digit;
        }
    }
    separatorIndex = position;
    if (clamped) {
        return negative ? INT64_MIN : INT64_MAX;
    }
    return negative ? -value : value;
}

NVWebKitLane::NVWebKitLane(NVQuorvelBridge* bridge) : NVBridgeLane(bridge) {
    NVQuorvelWebView* worldView = bridge != nullptr ? bridge->quorvelWebView() : nullptr;
    if (worldView == nullptr) {
        return;
    }
    webView_ = &worldView->webViewController();
    webView_->promptHandler = [this](const std::string& text) {
        return forwardInterfaceRequest(text, 1).value_or(std::string());
    };
    userContentController_ = &webView_->userContentController();
    userContentController_->setScriptMessageReceiver(
        [this](const norvaso::webview::ScriptMessage& message) { didReceiveScriptMessage(message); });
}

NVWebKitLane::~NVWebKitLane() {
    if (userContentController_ != nullptr) {
        userContentController_->setScriptMessageReceiver(nullptr);
        if (open_) {
            userContentController_->removeScriptMessageHandler(NVWebKitLaneScriptMessageHandlerName);
        }
    }
    if (webView_ != nullptr) {
        webView_->promptHandler = nullptr;
    }
}

void NVWebKitLane::open() {
    if (userContentController_ == nullptr) {
        return;
    }
    open_ = userContentController_->addScriptMessageHandler(NVWebKitLaneScriptMessageHandlerName) || open_;
    // A world that loaded while the lane was closed queued its asynchronous calls; they go out now.
    NVQuorvelWebView* worldView = bridge() != nullptr ? bridge()->quorvelWebView() : nullptr;
    if (worldView != nullptr && worldView->hasFinishedLoadingQuorvelWorld()) {
        ensureThoroughfare();
    }
}

void NVWebKitLane::close() {
    if (userContentController_ == nullptr) {
        return;
    }
    // The page queues its asynchronous calls again instead of posting them to a missing handler,
    // where they would be lost.
    if (webView_ != nullptr) {
        webView_->evaluateJavaScriptFromString(std::string(NVQuorvelWebViewJavaScriptString_AsyncPlatformBridgeClosed));
    }
    userContentController_->removeScriptMessageHandler(NVWebKitLaneScriptMessageHandlerName);
    open_ = false;
}

void NVWebKitLane::ensureThoroughfare() {
    if (webView_ != nullptr) {
        webView_->evaluateJavaScriptFromString(std::string(NVQuorvelWebViewJavaScriptString_AsyncPlatformBridgeOpened));
    }
}

void NVWebKitLane::didReceiveScriptMessage(const norvaso::webview::ScriptMessage& message) {
    if (!open_ || message.handlerName != NVWebKitLaneScriptMessageHandlerName || !message.isText ||
        webView_ == nullptr) {
        return;
    }
    const auto text = webView_->takeBridgeToken(message.text);
    if (!text) {
        return;  // not from a document the world trusts
    }
    forwardInterfaceRequest(*text, 0);
}

void NVJavaScriptCoreLane::open() {
    if (isOpen_) {
        return;
    }
    if (jsContext != nullptr) {
        jsContext->setObject("NVJavaScriptCoreLane", this);
    }
    isOpen_ = true;
    NVQuorvelWebView* worldView = quorvelBridge_ != nullptr ? quorvelBridge_->quorvelWebView() : nullptr;
    if (worldView == nullptr) {
        return;
    }
    const auto answer = worldView->callJavaScriptCode(NVQuorvelWebViewJavaScriptString_IsPlatformBridgeOpen);
    if (answer && *answer == NVQuorvelWebViewJavaScriptString_False) {
        worldView->callJavaScriptCode(NVQuorvelWebViewJavaScriptString_AsyncPlatformBridgeOpened);
    }
}

void NVJavaScriptCoreLane::close() {
    if (!isOpen_) {
        return;
    }
    NVQuorvelWebView* worldView = quorvelBridge_ != nullptr ? quorvelBridge_->quorvelWebView() : nullptr;
    if (worldView != nullptr) {
        const auto answer = worldView->callJavaScriptCode(NVQuorvelWebViewJavaScriptString_IsPlatformBridgeOpen);
        if (answer && *answer == NVQuorvelWebViewJavaScriptString_True) {
            worldView->callJavaScriptCode(NVQuorvelWebViewJavaScriptString_AsyncPlatformBridgeClosed);
        }
    }
    if (jsContext != nullptr) {
        jsContext->removeObject("NVJavaScriptCoreLane");
    }
    isOpen_ = false;
}

void NVJavaScriptCoreLane::ensureThoroughfare() {
    NVQuorvelWebView* worldView = quorvelBridge_ != nullptr ? quorvelBridge_->quorvelWebView() : nullptr;
    if (worldView != nullptr) {
        worldView->webViewController().evaluateJavaScriptFromString(
            std::string(NVQuorvelWebViewJavaScriptString_AsyncPlatformBridgeOpened));
    }
}

NVQuorvelBridge::NVQuorvelBridge(NVQuorvelWebView* webView, NVQuorvelWebViewManager* manager)
    : quorvelManager_(manager), quorvelWebView_(webView) {
    bridgeLane_ = std::make_unique<NVWebKitLane>(this);
}

NVQuorvelBridge::~NVQuorvelBridge() = default;
