#pragma once

#include <string>

namespace norvaso::common_code {

// The platform's temporary folder for this user: "<$TMPDIR, or /tmp>/norvaso-<uid>", made with
// mode 0700 when missing. Files with predictable names (the resource cache's) live there, so an
// existing folder is used only when it is a real folder, not a link, owned by this user; access
// for others is taken away. Empty when no such folder can be had.
std::string privateTemporaryDirectory();

// Makes `path` a folder that only its owner can use: created (with its missing parents, mode
// 0700) when missing; when this user owns it, group and others lose their access. False when it
// is not a folder or cannot be made, or when another user owns it and others than that owner
// may write into it (files with predictable names there could be swapped or read).
bool ensurePrivateDirectory(const std::string& path);

}  // namespace norvaso::common_code
