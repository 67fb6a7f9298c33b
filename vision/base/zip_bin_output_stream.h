#pragma once

#include <string>

#include "vision/base/serializer_stream.h"
#include "vision/base/variant.h"

namespace ostrel {

// Writes a Variant tree as a zip archive with one deflated entry per top-level member (in name
// order) or array element (named by its decimal index), each entry one complete binary stream.
// A composite with exactly one member that is itself a composite or an array does not become an
// entry: its member's members (or elements) do, named "<member>/<name>". Entries carry zeroed file information, no extra fields
// and no comments; a file at the path is replaced.
class ZipBinOutputStream : public SerializerStream {
public:
    explicit ZipBinOutputStream(const std::string& path);
    ~ZipBinOutputStream() override;

    // Failures (the archive cannot be created or closed, an entry cannot be opened or written,
    // a value has no binary form, a name no zip form) are recorded in hasFailed(); the entries
    // that could be written still are.
    void writeObject(Variant& tree) override;
    void writeZipFile(Variant& v, const std::string& prefix);

    // Whether any write on this stream failed.
    bool hasFailed() const { return failed_; }

private:
    void writeEntry(const std::string& name, Variant& value);

    std::string path_;
    void* archive_ = nullptr;  // minizip's zipFile while writeObject runs
    bool failed_ = false;
};

}  // namespace ostrel
