#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ios/base/queue_manager.h"
#include "view/web/protocols.h"

inline constexpr const char* NVQuorvelWebViewJavaScriptString_AsyncPlatformBridgeOpened =
    "NativeARBridge.asyncPlatformBridgeOpened()";
inline constexpr const char* NVQuorvelWebViewJavaScriptString_AsyncPlatformBridgeClosed =
    "NativeARBridge.asyncPlatformBridgeClosed()";
inline constexpr const char* NVQuorvelWebViewJavaScriptString_IsPlatformBridgeOpen = "NativeARBridge.isPlatformBridgeOpen";
inline constexpr const char* NVQuorvelWebViewJavaScriptString_True = "true";
inline constexpr const char* NVQuorvelWebViewJavaScriptString_False = "false";
inline constexpr const char* NVWebKitLaneScriptMessageHandlerName = "asynchronousNorvasoScriptMessageHandler";

class NVQuorvelWebView;
class NVQuorvelBridge;

// Hears every request text a bridge lane hands on to the scene engine, in the order the lane
// takes them (the page's order); a text may be a batch, a JSON array of requests. Called on the
// thread that forwards the request (the main thread for the web view's lane) before the request
// is queued, so it must return quickly and must not wait for the bridge queue. Diagnostics
// only: it sees the text and cannot change it.
class NVBridgeRequestObserver {
  public:
    virtual ~NVBridgeRequestObserver() = default;
    // `synchronous`: the page waits for the reply.
    virtual void bridgeWillForwardRequest(const std::string& text, bool synchronous) = 0;
};

class NVQuorvelBridgeLaneProtocol {
  public:
    virtual ~NVQuorvelBridgeLaneProtocol() = default;
    virtual void open() = 0;
    virtual void close() = 0;
    virtual void ensureThoroughfare() = 0;
};

// The operations a script context reaches of the script-core lane.
class NVJavaScriptCoreLaneExport {
  public:
    virtual ~NVJavaScriptCoreLaneExport() = default;
    virtual void processAsyncCall(const std::string& text) = 0;
    virtual std::string processSyncCall(const std::string& text) = 0;
};

// A script context that objects can be published in under a name.
class NVJavaScriptContext {
  public:
    virtual ~NVJavaScriptContext() = default;
    virtual void setObject(const std::string& name, NVJavaScriptCoreLaneExport* object) = 0;
    virtual void removeObject(const std::string& name) = 0;
};

// The lane base: the bridge queue and the forwarding of request texts to the scene engine.
//
// Threads: forwardInterfaceRequest from the main thread; the requests run on the bridge queue,
// one at a time in the order given. Nothing on the bridge queue waits for the main thread.
class NVBridgeLane : public NVQuorvelBridgeLaneProtocol {
  public:
    explicit NVBridgeLane(NVQuorvelBridge* bridge);
    ~NVBridgeLane() override;
    NVBridgeLane(const NVBridgeLane&) = delete;
    NVBridgeLane& operator=(const NVBridgeLane&) = delete;

    NVQuorvelBridge* bridge() const { return internalBridge_; }
    // Type 0 runs asynchronously and answers none; any other type waits for the reply ("" when
    // there is no scene engine).
    std::optional<std::string> forwardInterfaceRequest(const std::string& request, unsigned type);
    // Set before the lane's first request (null: none; a lane without one costs nothing more).
    void setRequestObserver(std::shared_ptr<NVBridgeRequestObserver> observer) {
        requestObserver_ = std::move(observer);
    }
    // The call number before the first "{" or "[", with `separatorIndex` set to that position;
    // -1 (index unchanged) when neither occurs or the number does not read.
    static std::int64_t callIdFromRequestString(const std::string& text, std::size_t& separatorIndex);

    void open() override {}
    void close() override {}
    void ensureThoroughfare() override {}

  protected:
    NVQuorvelBridge* internalBridge_;
    std::weak_ptr<norvaso::dispatch::Queue> bridgeQueue_;
    NVQuorvelWebViewManager* manager_;

  private:
    std::shared_ptr<NVBridgeRequestObserver> requestObserver_;
};

// The lane over the web view's transports: the script message handler for asynchronous calls
// and the prompt for synchronous ones. Every text must carry the load's token.
class NVWebKitLane : public NVBridgeLane {
  public:
    explicit NVWebKitLane(NVQuorvelBridge* bridge);
    ~NVWebKitLane() override;

    void open() override;
    // Tells the page its asynchronous path is closed (it queues again) and removes the handler.
    void close() override;
    void ensureThoroughfare() override;
    void didReceiveScriptMessage(const norvaso::webview::ScriptMessage& message);
    bool isOpen() const { return open_; }

  private:
    NVSDKWebView* webView_ = nullptr;
    norvaso::webview::WebViewBackend* userContentController_ = nullptr;
    bool open_ = false;
};

// A lane for a script context of the application's own; the framework never creates one.
class NVJavaScriptCoreLane : public NVBridgeLane, public NVJavaScriptCoreLaneExport {
  public:
    explicit NVJavaScriptCoreLane(NVQuorvelBridge* bridge) : NVBridgeLane(bridge), quorvelBridge_(bridge) {}

    void open() override;
    void close() override;
    void ensureThoroughfare() override;
    void processAsyncCall(const std::string& text) override { forwardInterfaceRequest(text, 0); }
    std::string processSyncCall(const std::string& text) override {
        return forwardInterfaceRequest(text, 1).value_or(std::string());
    }
    bool isOpen() const { return isOpen_; }
    NVJavaScriptContext* jsContext = nullptr;

  private:
    bool isOpen_ = false;
    NVQuorvelBridge* quorvelBridge_;
};

// One per AR view manager: holds the lane and passes the manager's open and close to it.
class NVQuorvelBridge {
  public:
    NVQuorvelBridge(NVQuorvelWebView* webView, NVQuorvelWebViewManager* manager);
    ~NVQuorvelBridge();

    NVQuorvelWebViewManager* quorvelManager() const { return quorvelManager_; }
    NVQuorvelWebView* quorvelWebView() const { return quorvelWebView_; }
    NVBridgeLane& lane() { return *bridgeLane_; }
    void open() { bridgeLane_->open(); }
    void close() { bridgeLane_->close(); }
    void ensureThoroughfare() { bridgeLane_->ensureThoroughfare(); }

  private:
    NVQuorvelWebViewManager* quorvelManager_;
    NVQuorvelWebView* quorvelWebView_;
    std::unique_ptr<NVBridgeLane> bridgeLane_;
};

// The scene engine's receptionist as the bridge's request receiver.
namespace norvaso::sdk_core {
class InterfaceReceptionist;
}
class NVSceneEngineRequestReceiver : public NVInterfaceRequestReceiver {
  public:
    explicit NVSceneEngineRequestReceiver(norvaso::sdk_core::InterfaceReceptionist& receptionist)
        : receptionist_(receptionist) {}
    std::string processInterfaceRequest(const std::string& text) override;

  private:
    norvaso::sdk_core::InterfaceReceptionist& receptionist_;
};
