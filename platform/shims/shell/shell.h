#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shims/uikit/uikit.h"

// The application's small hybrid shell: a web view that shows the application's own pages, and
// a channel through which those pages call native plug-ins by service and action name.
namespace norvaso::shell {

// What a plug-in answers: a status, an optional message (null: none; else a text, an integer or
// an object) and whether the page's callback stays registered for later answers.
struct PluginResult {
    static constexpr int kNoResult = 0;
    static constexpr int kOK = 1;
    static constexpr int kInvalidAction = 7;
    static constexpr int kError = 9;

    int status = kNoResult;
    Json::Value message;
    bool keepCallback = false;

    static PluginResult make(int status) { return PluginResult{status, Json::Value(), false}; }
    static PluginResult withText(int status, const std::string& text) { return {status, Json::Value(text), false}; }
    static PluginResult withInt(int status, int value) { return {status, Json::Value(value), false}; }
    // `dictionary` must be an object.
    static PluginResult withDictionary(int status, Json::Value dictionary) { return {status, std::move(dictionary), false}; }
    PluginResult& kept(bool keep = true) {
        keepCallback = keep;
        return *this;
    }
};

// One call of a page: its callback id and the decoded argument array.
struct Command {
    std::string callbackId;
    Json::Value arguments{Json::arrayValue};
    std::size_t count() const { return arguments.size(); }
};

// A controller of the shell's window. Presentation is immediate (there is no animation on this
// platform): presenting loads the presented controller's view and tells it it appears;
// dismissing tells it it disappeared while it is still attached to its presenter, detaches it,
// then runs the completion.
//
// Threads: the main thread.
class ViewController : public uikit::UIViewController {
  public:
    ~ViewController() override = default;

    void loadViewIfNeeded();
    bool isViewLoaded() const { return viewLoaded_; }
    virtual void viewDidLoad() {}
    void viewWillAppear(bool /*animated*/) override {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual bool shouldAutorotate() const { return true; }
    // Portrait only (bit 1 << UIInterfaceOrientationPortrait).
    virtual unsigned long supportedInterfaceOrientations() const { return 1ul << uikit::UIInterfaceOrientationPortrait; }

    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    // A controller that is presented already elsewhere, or this one itself, is refused (false).
    bool presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion);
    // Dismisses the controller this one presents, or this one when it presents none; the
    // completion runs in both cases, also when nothing was shown.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion);

    int modalPresentationStyle = 0;
    int modalTransitionStyle = 0;

  private:
    bool viewLoaded_ = false;
    std::weak_ptr<ViewController> presenting_;
};

// The view shown while the start page loads.
struct LaunchView {
    double alpha = 0.0;
};

// The controller that hosts the pages' web view.
class WebViewController : public ViewController {
  public:
    LaunchView& launchView() { return launchView_; }

  private:
    LaunchView launchView_;
};

class Shell;

// A native plug-in: a table of actions by name. The shell gives it itself and its root controller
// when it is registered.
class Plugin {
  public:
    using Action = std::function<void(const Command&)>;
    virtual ~Plugin() = default;

    // Called once when the shell registers the plug-in.
    virtual void pluginInitialize() {}
    const Action* action(const std::string& name) const;
    Shell* commandDelegate() const { return shell_; }
    std::shared_ptr<WebViewController> viewController() const;

  protected:
    void registerAction(const std::string& name, Action action) { actions_[name] = std::move(action); }

  private:
    friend class Shell;
    Shell* shell_ = nullptr;
    std::map<std::string, Action> actions_;
};

// The shell's own configuration (shell.json): the start page below www/ and the plug-in class of
// each service name.
struct ShellConfiguration {
    std::string startPage = "index.html";
    std::map<std::string, std::string> plugins;
    // None for a missing or malformed file; `problem` then says what is wrong, naming the file.
    static std::optional<ShellConfiguration> fromFile(const std::string& path, std::string* problem = nullptr);
    static std::optional<ShellConfiguration> fromText(const std::string& text, std::string* problem = nullptr);
};

// Makes plug-ins by class name (the classes an application links register themselves).
class PluginRegistry {
  public:
    using Factory = std::function<std::shared_ptr<Plugin>()>;
    static PluginRegistry& shared();
    void registerClass(const std::string& className, Factory factory);
    std::shared_ptr<Plugin> make(const std::string& className) const;

  private:
    std::map<std::string, Factory> factories_;
};

// Dispatches page calls to plug-ins and hands their results back to the page.
//
// Threads: the main thread.
class Shell {
  public:
    // The function the page's script defines; every result is one call of it with one JSON value.
    static constexpr const char* kResultFunction = "CellomarShell.__result";
    // The page's message handler.
    static constexpr const char* kMessageHandler = "cellomarShellExec";

    virtual ~Shell() = default;

    // Registers a plug-in under a service name (a later one replaces it).
    void registerPlugin(const std::string& service, std::shared_ptr<Plugin> plugin);
    // Every plug-in `configuration` names whose class the registry knows; answers the names of
    // those it could not make.
    std::vector<std::string> registerPlugins(const ShellConfiguration& configuration);
    std::shared_ptr<Plugin> plugin(const std::string& service) const;

    // One page call. Unknown services or actions answer status 7.
    void exec(const std::string& callbackId, const std::string& service, const std::string& action,
              const Json::Value& arguments);
    // A message as the page posts it: {callbackId, service, action, args}. False (and nothing
    // runs) for a message that is not such an object; a known shape with an unknown service or
    // action answers status 7.
    bool handleExecMessage(const std::string& text);

    // Sends a result to the page. An absent result sends nothing.
    void sendPluginResult(const std::optional<PluginResult>& result, const std::string& callbackId);
    // The script that delivers `result`: the result function called with one JSON value, every
    // character outside ASCII escaped, so no text can leave the argument.
    static std::string resultScript(const PluginResult& result, const std::string& callbackId);

    const std::shared_ptr<WebViewController>& rootViewController() const { return rootViewController_; }
    void setRootViewController(std::shared_ptr<WebViewController> controller) { rootViewController_ = std::move(controller); }

    const ShellConfiguration& configuration() const { return configuration_; }
    void setConfiguration(ShellConfiguration configuration) { configuration_ = std::move(configuration); }
    // Starts loading the start page (a shell without a page does nothing).
    virtual void loadStartPage() {}

    // Where the shell's notices go (default: standard error).
    void setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    void log(const std::string& text) const;

  protected:
    // Runs `script` in the start page.
    virtual void deliverScript(const std::string& script) = 0;
    // Told of every page call before it is dispatched.
    virtual void willExec(const std::string& /*callbackId*/, const std::string& /*service*/,
                          const std::string& /*action*/, const Json::Value& /*arguments*/) {}
    // Told of every result handed to the shell, absent ones included.
    virtual void didSend(const std::optional<PluginResult>& /*result*/, const std::string& /*callbackId*/) {}

  private:
    std::map<std::string, std::shared_ptr<Plugin>> plugins_;
    std::shared_ptr<WebViewController> rootViewController_;
    std::function<void(const std::string&)> log_;
    ShellConfiguration configuration_;
};

// The application's delegate as the shell sees it. The base launch builds the window around the
// root view controller slot (a plain page controller when the slot is empty), registers the
// configured plug-ins, loads the controller's view and starts loading the start page.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(Shell& shell, const Json::Value& launchOptions);

    // The root view controller slot.
    std::shared_ptr<WebViewController> viewController;
};

// A shell without a web view for tests: results are recorded in the order they were sent.
class FakeShell : public Shell {
  public:
    struct Sent {
        std::string callbackId;
        std::optional<PluginResult> result;
    };
    FakeShell();
    // Every result sent so far, absent ones included.
    const std::vector<Sent>& sent() const { return sent_; }
    const std::vector<std::string>& scripts() const { return scripts_; }
    void clear() {
        sent_.clear();
        scripts_.clear();
    }
    // Results for one callback id, in order.
    std::vector<std::optional<PluginResult>> resultsFor(const std::string& callbackId) const;

  protected:
    void deliverScript(const std::string& script) override { scripts_.push_back(script); }
    void didSend(const std::optional<PluginResult>& result, const std::string& callbackId) override {
        sent_.push_back({callbackId, result});
    }

  private:
    std::vector<Sent> sent_;
    std::vector<std::string> scripts_;
};

}  // namespace norvaso::shell
