#include "scene/media/media_uri.h"

#include <cctype>
#include <memory>
#include <optional>

#include <curl/curl.h>

#include "scene/core/quorvel_engine.h"
#include "sdk/foundation/local_file_access.h"
#include "sdk/foundation/logger.h"

namespace norvaso::sdk_core {
namespace {

bool startsWith(const std::string& text, const char* prefix) {
    const std::string p(prefix);
    if (text.size() < p.size()) {
        return false;
    }
    for (size_t i = 0; i < p.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != p[i]) {
            return false;
        }
    }
    return true;
}

bool localFileInsideRoots(QuorvelEngine& engine, const std::string& uri) {
    const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        return false;
    }
    const std::optional<std::string> path = universal_sdk::localPathOfFileUrl(uri, curl.get());
    if (!path) {
        return false;
    }
    std::string canonical;
    return universal_sdk::resolveLocalPath(
               *path, engine.getResourceManager().getLocalFileRoots(), canonical) == 0;
}

}  // namespace

bool mayPassMediaUri(QuorvelEngine& engine, const std::string& uri) {
    if (startsWith(uri, "https://") || startsWith(uri, "http://")) {
        return true;
    }
    if (startsWith(uri, "file:") && localFileInsideRoots(engine, uri)) {
        return true;
    }
    common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::JS,
                             "media address refused: %s is no http, https or local content address",
                             uri.c_str());
    return false;
}

std::string refusedMediaUriMessage(const std::string& uri) {
    return "The address " + uri + " is no http, https or local content address.";
}

}  // namespace norvaso::sdk_core
