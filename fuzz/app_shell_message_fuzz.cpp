// Any bytes as a page's exec message: a message that is not the shape is dropped, one with an
// unknown service or action is answered with status 7, and every result script the shell makes
// is plain ASCII that calls the result function once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/shims/shell/shell.h"

namespace {

class Echo : public norvaso::shell::Plugin {
  public:
    Echo() {
        registerAction("echo", [this](const norvaso::shell::Command& command) {
            commandDelegate()->sendPluginResult(
                norvaso::shell::PluginResult::withDictionary(norvaso::shell::PluginResult::kOK, [&] {
                    Json::Value wrapped(Json::objectValue);
                    wrapped["args"] = command.arguments;
                    return wrapped;
                }()).kept(),
                command.callbackId);
        });
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    norvaso::shell::FakeShell shell;
    shell.registerPlugin("Echo", std::make_shared<Echo>());
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool taken = shell.handleExecMessage(text);
    if (!taken && !shell.sent().empty()) __builtin_trap();
    for (const auto& script : shell.scripts()) {
        for (unsigned char c : script) {
            if (c >= 0x80 || c == '\n' || c == '\r') __builtin_trap();
        }
        if (script.find("</") != std::string::npos) __builtin_trap();
        if (script.compare(0, 23, "CellomarShell.__result(") != 0) __builtin_trap();
    }
    return 0;
}
