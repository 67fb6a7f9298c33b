#pragma once

#include <string>

namespace norvaso::universal_sdk {

// The recognised target's name in a cloud answer's recognition data: the string member "name"
// of the member "targetInfo" of the JSON text (comments allowed). Empty when the text does not
// parse, lacks either member, or the name is not a string: the text comes from the network.
std::string cloudTargetName(const std::string& metaInformation);

}  // namespace norvaso::universal_sdk
