#pragma once

#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

namespace norvaso::universal_sdk {

// "file" URLs reach the disk only below folders their reader's owner chose (the local-file
// roots): a world page from anywhere may name one, so without that any file the application
// can read would be open to it.

// The still-encoded path a "file" URL names: "file:///p", "file://localhost/p" and "file:/p"
// all name "/p"; whatever follows the last "?" is dropped. None when the URL names another
// host or is not a "file" URL.
std::optional<std::string> encodedPathOfFileUrl(const std::string& url);
// The same path percent-decoded (libcurl's decoder, over `handle`); it may hold any byte.
std::optional<std::string> localPathOfFileUrl(const std::string& url, CURL* handle);

// Resolves a decoded local path and checks it against the roots. 0 with `canonical` set when
// the path is absolute, holds no NUL, exists, and its canonical form (links resolved) lies in
// or below the canonical form of some root. EACCES for every path that is refused or lies
// outside the roots, whether it exists or not, so that the answer tells nothing about what is
// there. For a path inside a root that cannot be resolved, the system error number of the
// resolution (ENOENT, ENOTDIR, ...).
int resolveLocalPath(const std::string& decodedPath, const std::vector<std::string>& roots,
                     std::string& canonical);

// Opens a canonical path (as resolveLocalPath gives it) for reading without following any link
// on the way: a link swapped in for one of its parts after the check fails the open. Never
// waits for a writer (a FIFO opens at once). The descriptor, or -1 with errno set.
int openCanonicalPathForReading(const std::string& canonical);

// The folder of the running executable, where the application's own content ships; empty
// when it cannot be found.
std::string applicationContentDirectory();

}  // namespace norvaso::universal_sdk
