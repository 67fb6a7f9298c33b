#pragma once

#include <string>

namespace norvaso::sdk_core {

class QuorvelEngine;

// Whether a video, sound or page address from a world may reach the platform: http and https
// addresses, and file addresses that lie inside the resource manager's local-file roots. A
// remote world could otherwise have the platform open, play or (through a page's script) read
// and send on any file the application can read.
bool mayPassMediaUri(QuorvelEngine& engine, const std::string& uri);

// The message a refused address reports to the object's onError.
std::string refusedMediaUriMessage(const std::string& uri);

}  // namespace norvaso::sdk_core
