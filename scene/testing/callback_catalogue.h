#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scene/core/callback_interface.h"

// The callbacks of the hub that write an argument of outside origin into a script text, each
// callable with just that argument: for the tables of hostile texts, the node check and the
// fuzz target.
namespace norvaso::sdk_core::testing {

struct TextCallback {
    std::string name;
    std::function<void(const CallbackInterface&, const std::string&)> call;
};

struct NumberCallback {
    std::string name;
    std::function<void(const CallbackInterface&, double)> call;
};

// Every callback that writes a text: messages, names, URLs, container ids, target names (also
// inside the image target texts), the cloud target name and hit part names.
std::vector<TextCallback> textCallbacks();
// Every callback that writes a float or double argument (the value in each of its places).
std::vector<NumberCallback> numberCallbacks();

}  // namespace norvaso::sdk_core::testing
