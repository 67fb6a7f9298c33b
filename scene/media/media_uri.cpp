#include "scene/media/media_uri.h"

#include <cctype>

#include "scene/core/platform_address.h"
#include "scene/core/quorvel_engine.h"
#include "sdk/foundation/logger.h"

namespace norvaso::sdk_core {

bool mayPassMediaUri(QuorvelEngine& engine, const std::string& uri) {
    const AddressRefusal refusal = checkPlatformAddress(engine, uri);
    if (refusal == AddressRefusal::None) {
        return true;
    }
    common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::JS,
                             "media address refused: %s %s", loggableAddress(uri).c_str(),
                             addressRefusalText(refusal).c_str());
    return false;
}

std::string refusedMediaUriMessage(const std::string& uri) {
    // Web addresses are refused for what they hold; everything else for its kind.
    std::string scheme = uri.substr(0, 8);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool web = scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
    AddressRefusal refusal = web ? checkWebAddress(uri) : AddressRefusal::NotWebOrLocal;
    if (refusal == AddressRefusal::None) {
        refusal = AddressRefusal::NotWebOrLocal;
    }
    return "The address " + uri + " " + addressRefusalText(refusal) + ".";
}

}  // namespace norvaso::sdk_core
