#include "vision/base/zip_archive_file.h"

#include <minizip/ioapi.h>

#include "vision/base/regular_file.h"

namespace ostrel {

namespace {

// minizip's own stdio functions do the rest: they take the FILE* this gives.
voidpf ZCALLBACK openRegular(voidpf, const void* name, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || name == nullptr) return nullptr;
    return openRegularFile(static_cast<const char*>(name));
}

}  // namespace

unzFile openZipArchiveForReading(const std::string& path) {
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = openRegular;
    return unzOpen2_64(path.c_str(), &functions);
}

}  // namespace ostrel
