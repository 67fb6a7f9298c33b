#include "scene/core/platform_address.h"

#include <cctype>
#include <memory>
#include <optional>

#include <curl/curl.h>

#include "scene/core/quorvel_engine.h"
#include "scene/core/script_text.h"
#include "sdk/foundation/local_file_access.h"

namespace norvaso::sdk_core {
namespace {

// Log lines show this much of an address at most.
constexpr size_t kLoggedAddressBytes = 512;

bool startsWithLower(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The authority of "scheme://authority/...": what lies between "://" and the first "/", "?"
// or "#".
std::string_view authorityOf(std::string_view address) {
    const size_t start = address.find("://");
    if (start == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = address.substr(start + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

}  // namespace

AddressRefusal checkWebAddress(const std::string& address) {
    // "https:/host" and the like parse too, with an authority found elsewhere: only the plain
    // form is taken.
    if (!startsWithLower(address, "https://") && !startsWithLower(address, "http://")) {
        return AddressRefusal::Malformed;
    }
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || byte == ' ' || byte == '\\') {
            return AddressRefusal::ForbiddenCharacter;
        }
    }
    // Any "@" in the authority sets a user, even an empty one; with backslashes refused, every
    // parser finds the authority where this does.
    if (authorityOf(address).find('@') != std::string_view::npos) {
        return AddressRefusal::Credentials;
    }
    const std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
        return AddressRefusal::Malformed;
    }
    // The parser's own view as well: no user, password or login options.
    for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
        char* value = nullptr;
        const CURLUcode code = curl_url_get(url.get(), part, &value, 0);
        curl_free(value);
        if (code == CURLUE_OK) {
            return AddressRefusal::Credentials;
        }
    }
    char* host = nullptr;
    const bool hasHost =
        curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr &&
        *host != '\0';
    curl_free(host);
    return hasHost ? AddressRefusal::None : AddressRefusal::Malformed;
}

namespace {

bool localFileInsideRoots(QuorvelEngine& engine, const std::string& address) {
    const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        return false;
    }
    const std::optional<std::string> path = universal_sdk::localPathOfFileUrl(address, curl.get());
    if (!path) {
        return false;
    }
    std::string canonical;
    return universal_sdk::resolveLocalPath(
               *path, engine.getResourceManager().getLocalFileRoots(), canonical) == 0;
}

}  // namespace

AddressRefusal checkPlatformAddress(QuorvelEngine& engine, const std::string& address) {
    if (startsWithLower(address, "https://") || startsWithLower(address, "http://")) {
        return checkWebAddress(address);
    }
    if (startsWithLower(address, "file:") && localFileInsideRoots(engine, address)) {
        return AddressRefusal::None;
    }
    return AddressRefusal::NotWebOrLocal;
}

std::string addressRefusalText(AddressRefusal refusal) {
    switch (refusal) {
        case AddressRefusal::None: return "is allowed";
        case AddressRefusal::NotWebOrLocal: return "is no http, https or local content address";
        case AddressRefusal::ForbiddenCharacter:
            return "holds a control character, a space or a backslash";
        case AddressRefusal::Credentials: return "holds a user name or password";
        case AddressRefusal::Malformed: return "is no valid web address";
    }
    return "is refused";
}

std::string loggableAddress(std::string_view address) {
    std::string shown(address);
    const std::string_view authority = authorityOf(address);
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const size_t start = static_cast<size_t>(authority.data() - address.data());
        shown = std::string(address.substr(0, start)) + "***" +
                std::string(address.substr(start + at));
    }
    return script_text::logText(shown, kLoggedAddressBytes);
}

}  // namespace norvaso::sdk_core
