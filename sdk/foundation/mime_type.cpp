#include "sdk/foundation/mime_type.h"

namespace norvaso::common_code {

const MimeType MimeType::UNKNOWN("unknown");
const MimeType MimeType::Plaintext("text/plain");
const MimeType MimeType::TextHTML("text/html");
const MimeType MimeType::Jpeg("image/jpeg");
const MimeType MimeType::Json("application/json");
const MimeType MimeType::Multipart("multipart/mixed");
const MimeType MimeType::Binary("application/octet-stream");

}  // namespace norvaso::common_code
