#include "sdk/foundation/system_shims.h"

#include <fnmatch.h>
#include <libgen.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" {

char* nv_temproot(char* buffer) {
    std::memcpy(buffer, "/tmp/", sizeof("/tmp/"));
    return buffer;
}

FILE* nv_tempfile(char* pathTemplate, const char* mode) {
    const int fd = mkstemp(pathTemplate);
    if (fd < 0) return nullptr;
    FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        close(fd);
        unlink(pathTemplate);
    }
    return stream;
}

char* nv_tempdir(char* pathTemplate) { return mkdtemp(pathTemplate); }

int nv_unlink(const char* path) { return unlink(path); }

int nv_fnmatch(const char* pattern, const char* text) { return fnmatch(pattern, text, 0); }

char* nv_dirname(char* path) { return dirname(path); }

int nv_usleep(unsigned microseconds) { return usleep(microseconds); }

int nv_setenv(const char* name, const char* value, int overwrite) {
    return setenv(name, value, overwrite);
}

time_t nv_timegm(struct tm* time) { return timegm(time); }

}  // extern "C"
