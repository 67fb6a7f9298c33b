#include "platform/shims/shell/shell.h"

#include <json/reader.h>
#include <json/writer.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

namespace norvaso::shell {

void ViewController::loadViewIfNeeded() {
    if (!viewLoaded_) {
        viewLoaded_ = true;
        viewDidLoad();
    }
}

bool ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    if (!controller || controller.get() == this || controller->presentingViewController() ||
        presentedViewController()) {
        return false;
    }
    controller->presenting_ = std::static_pointer_cast<ViewController>(uikit::UIViewController::shared_from_this());
    setPresentedViewController(controller);
    controller->loadViewIfNeeded();
    controller->viewWillAppear(animated);
    if (completion) {
        completion();
    }
    return true;
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    std::shared_ptr<ViewController> shown =
        std::dynamic_pointer_cast<ViewController>(presentedViewController());
    std::shared_ptr<ViewController> presenter;
    if (shown) {
        presenter = std::static_pointer_cast<ViewController>(uikit::UIViewController::shared_from_this());
    } else if ((presenter = presentingViewController())) {
        shown = std::static_pointer_cast<ViewController>(uikit::UIViewController::shared_from_this());
    }
    if (shown) {
        // Told while still attached: a controller that stops work on leaving the screen checks
        // that it is being dismissed, not merely covered.
        shown->viewDidDisappear(animated);
        shown->presenting_.reset();
        presenter->setPresentedViewController(nullptr);
    }
    if (completion) {
        completion();
    }
}

const Plugin::Action* Plugin::action(const std::string& name) const {
    const auto found = actions_.find(name);
    return found == actions_.end() ? nullptr : &found->second;
}

std::shared_ptr<WebViewController> Plugin::viewController() const {
    return shell_ != nullptr ? shell_->rootViewController() : nullptr;
}

namespace {
std::optional<ShellConfiguration> refuse(std::string* problem, const std::string& text) {
    if (problem != nullptr) {
        *problem = text;
    }
    return std::nullopt;
}
// JSON nested at most 64 deep. The reader throws (rather than fail) past its nesting limit:
// that is a failure here like any other, never an exception out of a page's message.
bool parseBounded(const std::string& text, bool failIfExtra, Json::Value& value, std::string& problems) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["stackLimit"] = 64;
    builder["failIfExtra"] = failIfExtra;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), &value, &problems);
    } catch (const Json::Exception& error) {
        problems = error.what();
        return false;
    }
}
}  // namespace

std::optional<ShellConfiguration> ShellConfiguration::fromText(const std::string& text, std::string* problem) {
    Json::Value root;
    std::string problems;
    if (!parseBounded(text, false, root, problems) || !root.isObject()) {
        return refuse(problem, "the shell configuration is not a JSON object: " + problems);
    }
    ShellConfiguration configuration;
    if (root.isMember("startPage")) {
        const Json::Value& page = root["startPage"];
        if (!page.isString() || page.asString().empty() || page.asString().find("..") != std::string::npos ||
            page.asString().front() == '/') {
            return refuse(problem, "the shell configuration's startPage must be a relative page name");
        }
        configuration.startPage = page.asString();
    }
    if (root.isMember("plugins")) {
        const Json::Value& plugins = root["plugins"];
        if (!plugins.isObject()) {
            return refuse(problem, "the shell configuration's plugins must map service names to classes");
        }
        for (const auto& service : plugins.getMemberNames()) {
            if (!plugins[service].isString()) {
                return refuse(problem, "the plug-in class of service '" + service + "' is not a text");
            }
            configuration.plugins[service] = plugins[service].asString();
        }
    }
    return configuration;
}

std::optional<ShellConfiguration> ShellConfiguration::fromFile(const std::string& path, std::string* problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return refuse(problem, "cannot read the shell configuration " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string why;
    auto configuration = fromText(text.str(), &why);
    if (!configuration) {
        return refuse(problem, path + ": " + why);
    }
    return configuration;
}

PluginRegistry& PluginRegistry::shared() {
    static PluginRegistry registry;
    return registry;
}

void PluginRegistry::registerClass(const std::string& className, Factory factory) {
    factories_[className] = std::move(factory);
}

std::shared_ptr<Plugin> PluginRegistry::make(const std::string& className) const {
    const auto found = factories_.find(className);
    return found == factories_.end() ? nullptr : found->second();
}

void Shell::registerPlugin(const std::string& service, std::shared_ptr<Plugin> plugin) {
    if (!plugin) {
        return;
    }
    plugin->shell_ = this;
    plugins_[service] = plugin;
    plugin->pluginInitialize();
}

std::vector<std::string> Shell::registerPlugins(const ShellConfiguration& configuration) {
    std::vector<std::string> missing;
    for (const auto& [service, className] : configuration.plugins) {
        auto plugin = PluginRegistry::shared().make(className);
        if (!plugin) {
            missing.push_back(className);
            log("Shell: no plug-in class '" + className + "' for service '" + service + "'");
            continue;
        }
        registerPlugin(service, std::move(plugin));
    }
    return missing;
}

std::shared_ptr<Plugin> Shell::plugin(const std::string& service) const {
    const auto found = plugins_.find(service);
    return found == plugins_.end() ? nullptr : found->second;
}

void Shell::exec(const std::string& callbackId, const std::string& service, const std::string& action,
                 const Json::Value& arguments) {
    willExec(callbackId, service, action, arguments);
    const auto target = plugin(service);
    const Plugin::Action* run = target ? target->action(action) : nullptr;
    if (run == nullptr) {
        log("Shell: no action '" + action + "' of service '" + service + "'");
        sendPluginResult(PluginResult::make(PluginResult::kInvalidAction), callbackId);
        return;
    }
    Command command;
    command.callbackId = callbackId;
    if (arguments.isArray()) {
        command.arguments = arguments;
    }
    // The plug-in's own code runs here; whatever it throws stays inside the shell.
    try {
        (*run)(command);
    } catch (const std::exception& error) {
        log("Shell: action '" + action + "' of service '" + service + "' failed: " + error.what());
        sendPluginResult(PluginResult::withText(PluginResult::kError, error.what()), callbackId);
    }
}

bool Shell::handleExecMessage(const std::string& text) {
    Json::Value message;
    std::string problems;
    if (!parseBounded(text, true, message, problems) || !message.isObject() ||
        !message["callbackId"].isString() || !message["service"].isString() || !message["action"].isString()) {
        log("Shell: dropped a malformed exec message");
        return false;
    }
    const Json::Value& args = message["args"];
    if (!args.isNull() && !args.isArray()) {
        sendPluginResult(PluginResult::make(PluginResult::kInvalidAction), message["callbackId"].asString());
        return true;
    }
    exec(message["callbackId"].asString(), message["service"].asString(), message["action"].asString(),
         args.isArray() ? args : Json::Value(Json::arrayValue));
    return true;
}

std::string Shell::resultScript(const PluginResult& result, const std::string& callbackId) {
    Json::Value value(Json::objectValue);
    value["callbackId"] = callbackId;
    value["status"] = result.status;
    value["message"] = result.message;
    value["keepCallback"] = result.keepCallback;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    // ASCII only: U+2028 and U+2029 end a line in older script grammars, and nothing else of a
    // text can leave a JSON string literal.
    writer["emitUTF8"] = false;
    std::string json = Json::writeString(writer, value);
    // "</" cannot end a script element when a page ever embeds the call.
    std::string safe;
    safe.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] == '<') {
            safe += "\\u003c";
        } else {
            safe += json[i];
        }
    }
    return std::string(kResultFunction) + "(" + safe + ");";
}

void Shell::sendPluginResult(const std::optional<PluginResult>& result, const std::string& callbackId) {
    didSend(result, callbackId);
    if (!result) {
        return;
    }
    deliverScript(resultScript(*result, callbackId));
}

void Shell::log(const std::string& text) const {
    if (log_) {
        log_(text);
    } else {
        std::cerr << text << '\n';
    }
}

bool ApplicationDelegate::didFinishLaunchingWithOptions(Shell& shell, const Json::Value& /*launchOptions*/) {
    if (!viewController) {
        viewController = std::make_shared<WebViewController>();
    }
    shell.setRootViewController(viewController);
    shell.registerPlugins(shell.configuration());
    viewController->loadViewIfNeeded();
    shell.loadStartPage();
    return true;
}

FakeShell::FakeShell() { setLog([](const std::string&) {}); }

std::vector<std::optional<PluginResult>> FakeShell::resultsFor(const std::string& callbackId) const {
    std::vector<std::optional<PluginResult>> out;
    for (const auto& sent : sent_) {
        if (sent.callbackId == callbackId) {
            out.push_back(sent.result);
        }
    }
    return out;
}

}  // namespace norvaso::shell
