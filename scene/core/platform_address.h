#pragma once

#include <string>
#include <string_view>

namespace norvaso::sdk_core {

class QuorvelEngine;

// Why an address a world names may not reach the platform (its HTML renderers, video
// textures, sounds, the browser or the video player).
enum class AddressRefusal {
    None,
    // Neither http nor https, nor a file address inside the local-file roots.
    NotWebOrLocal,
    // A control character (a line break would forge a header line in a request the platform
    // sends), a space or a backslash, which parsers read differently.
    ForbiddenCharacter,
    // User name or password: a page could have the platform log in somewhere, or hide the host
    // it opens behind a name that looks like another one.
    Credentials,
    // Not a web address the URL parser takes (no host, a broken port, ...).
    Malformed,
};

// The gate every address from a world passes before the platform sees it: http and https
// addresses that parse as such, with a host, without credentials and without control
// characters, spaces or backslashes; file addresses that lie inside the resource manager's
// local-file roots. Nothing is logged here.
AddressRefusal checkPlatformAddress(QuorvelEngine& engine, const std::string& address);

// The web part of the gate, without the engine: an address that does not begin with
// "http://" or "https://" (in any case) is Malformed.
AddressRefusal checkWebAddress(const std::string& address);

// Why, in words, for the page and the log ("is no http, https or local content address").
std::string addressRefusalText(AddressRefusal refusal);

// The address as the log shows it: credentials replaced by "***", escaped and bounded as
// script_text::logText does.
std::string loggableAddress(std::string_view address);

}  // namespace norvaso::sdk_core
