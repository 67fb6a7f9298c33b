#pragma once

#include <istream>

#include "sdk/foundation/error.h"

namespace ostrel {

// Errors of applying a configuration text; their domain is kConfigurationErrorDomain.
enum ConfigurationFileError : int {
    kConfigurationInvalidJson = 1,  // "invalid json file given"
    kConfigurationNoVersion = 2,    // "no file version number was given"
    kConfigurationInvalidValue = 3,  // "invalid configuration value"
};
inline constexpr const char* kConfigurationErrorDomain = "ConfigurationInterface";

// Applies a JSON configuration text to the parameters of every configuration class.
//
// The text is one JSON object with a member "Version" (any value) and, per configuration class,
// an optional member named after the class holding an object of keys (or null, which sets
// nothing). Every parameter first returns to its default; then every parameter is put in force
// with the text's value where the text names its class and key, converted to the key's type by
// jsoncpp's rules (a real for an int key is truncated, a non-zero number for a bool key is true),
// and with its default elsewhere. Members that name no class or no key are ignored. Sizes and
// counts are taken as given: their readers bound them.
//
// Fails, with an error that logs itself once, when the text is not JSON (1), its root has no
// "Version" (2), or the root, a class member or a value has a kind that cannot become what it
// stands for: a root or class member that is not an object, or a value such as "abc" for an int
// key (3). After a failure every parameter holds its default.
//
// Texts are applied one at a time (configurationWriteMutex()), each parsed and converted in
// full before the first parameter changes; then every parameter goes from its earlier value
// straight to its new one. Objects of configuration classes built earlier keep their values;
// objects built afterwards, and readers of effective values, see the new ones. Configuration
// objects built while the values are put in force may hold values of both the earlier and the
// new text, but never a default that neither text gave.
norvaso::sdk::CallStatus loadConfigurationFile(std::istream& text);

}  // namespace ostrel
