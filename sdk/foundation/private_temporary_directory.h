#pragma once

#include <string>

namespace norvaso::common_code {

// The platform's temporary folder for this user: "<$TMPDIR, or /tmp>/norvaso-<uid>", made with
// mode 0700 when missing. Files with predictable names (the resource cache's) live there, so an
// existing folder is used only when it is a real folder, not a link, owned by this user; access
// for others is taken away. Empty when no such folder can be had.
std::string privateTemporaryDirectory();

}  // namespace norvaso::common_code
