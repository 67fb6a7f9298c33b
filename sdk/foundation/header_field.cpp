#include "sdk/foundation/header_field.h"

namespace norvaso::common_code {

const HeaderField HeaderField::ContentDescription("Content-Description");
const HeaderField HeaderField::ContentLength("Content-Length");
const HeaderField HeaderField::ContentType("Content-Type");
const HeaderField HeaderField::Date("Date");

}  // namespace norvaso::common_code
