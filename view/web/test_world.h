#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ios/base/queue_manager.h"
#include "view/web/bridge.h"
#include "view/web/quorvel_web_view.h"

// The AR view manager's part in the world web view and the bridge, for tests.
class TestWorldManager : public NVQuorvelWebViewManager {
  public:
    NVACSGCDQueueManager& gcdQueueManager() override { return queues; }
    NVInterfaceRequestReceiver* interfaceRequestReceiver() override { return receiver; }
    NVQuorvelBridge* bridge() override { return bridgeObject; }
    NVQuorvelViewPanelDelegate* viewDelegate() override { return delegate; }
    std::string quorvelVersion() override { return "9.1.0"; }

    NVACSGCDQueueManager queues;
    NVInterfaceRequestReceiver* receiver = nullptr;
    NVQuorvelBridge* bridgeObject = nullptr;
    NVQuorvelViewPanelDelegate* delegate = nullptr;
};

// Records every request text; answers with `answer` (or "").
class RecordingReceiver : public NVInterfaceRequestReceiver {
  public:
    std::string processInterfaceRequest(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.push_back(text);
        return answer ? answer(text) : std::string();
    }
    std::vector<std::string> texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    std::function<std::string(const std::string&)> answer;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// What the manager hears from its world web view.
struct RecordingPrivateDelegate : NVQuorvelWebViewDelegatePrivate {
    void webViewDidFinishLoadNavigation(NVSDKWebView&, const std::shared_ptr<NVNavigation>& navigation) override {
        finished.push_back(navigation ? navigation->copy() : nullptr);
    }
    void webViewDidFailLoadNavigation(NVSDKWebView&, const std::shared_ptr<NVNavigation>& navigation,
                                      const norvaso::foundation::PlatformError& error) override {
        failed.push_back(navigation ? navigation->copy() : nullptr);
        errors.push_back(error);
    }
    void handleIncomingSDKProtocolCall(const std::string& url) override { invoked.push_back(url); }

    std::vector<std::shared_ptr<NVNavigation>> finished;
    std::vector<std::shared_ptr<NVNavigation>> failed;
    std::vector<norvaso::foundation::PlatformError> errors;
    std::vector<std::string> invoked;
};

// A world web view with its bridge over the given engine, wired like the manager wires them.
struct TestWorld {
    explicit TestWorld(std::shared_ptr<norvaso::webview::WebViewBackend> backend, NVWebContentSettings content = {})
        : webView(128, 96, &manager, std::move(backend), std::move(content)), bridge(&webView, &manager) {
        manager.bridgeObject = &bridge;
        webView.privateDelegate = &events;
    }
    ~TestWorld() { manager.bridgeObject = nullptr; }

    TestWorldManager manager;
    RecordingPrivateDelegate events;
    NVQuorvelWebView webView;
    NVQuorvelBridge bridge;
};
