#pragma once

#include <cstdio>
#include <ctime>

// Thin C-linkage wrappers over POSIX calls for the vision engine. Each makes one system call
// and passes its result through unchanged.
extern "C" {

// Writes "/tmp/" (with its terminator) into `buffer`, which holds at least 6 bytes; returns it.
char* nv_temproot(char* buffer);
// Creates a new file from `pathTemplate`, whose last six characters are "XXXXXX" and are
// replaced in place by a unique suffix, and opens it as a stream with `mode`. Null when it
// cannot be created (or opened; the file is then removed again).
FILE* nv_tempfile(char* pathTemplate, const char* mode);
// Creates a new directory from a "...XXXXXX" template; the template on success, else null.
char* nv_tempdir(char* pathTemplate);
int nv_unlink(const char* path);
// Shell wildcard match with no flags: 0 when `text` matches `pattern`.
int nv_fnmatch(const char* pattern, const char* text);
// The directory part of `path`; may modify `path` or return static storage.
char* nv_dirname(char* path);
int nv_usleep(unsigned microseconds);
int nv_setenv(const char* name, const char* value, int overwrite);
// Seconds since the epoch of a broken-down UTC time.
time_t nv_timegm(struct tm* time);

}  // extern "C"
