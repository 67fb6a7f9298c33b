#include "sdk/foundation/network_request.h"

#include <utility>

namespace norvaso::common_code {

NetworkRequest::NetworkRequest(std::string url, HTTPMethod method,
                               std::shared_ptr<HeaderFields> customHeaderFields,
                               std::shared_ptr<std::vector<BodyPart>> bodyParts)
    : method_(method),
      url_(std::move(url)),
      customHeaderFields_(customHeaderFields ? std::move(customHeaderFields)
                                             : std::make_shared<HeaderFields>()),
      bodyParts_(std::move(bodyParts)) {}

}  // namespace norvaso::common_code
