#pragma once

#include <string>

#include "vision/base/serializer_stream.h"
#include "vision/base/variant.h"

namespace ostrel {

// A debugging writer that stores every blob of a tree as a file of its own. A blob's file name
// is the root path followed by the blob's place in the tree: "_AR_<i>" per array element,
// "_CO_<name>" per composite member and "_HND_<index>" per handle, outermost first. No
// directory is created and no separator inserted, so the root "out/" puts the blob of member
// data into "out/_CO_data".
//
// Member names may come from a stored file: in them "%", "/", "\", ".." and NUL are written as
// "%25", "%2F", "%5C", "%2E%2E" and "%00", so a name can never leave the root's directory and
// two different names never share a file; a file is opened without following a symbolic link
// in its place. Other characters stay as they are.
class DirectoryOutputStream : public SerializerStream {
public:
    explicit DirectoryOutputStream(const std::string& rootPath);
    ~DirectoryOutputStream() override;

    void writeObject(Variant& tree) override;
    // A blob whose file cannot be opened or written is passed by; the walk goes on.
    void writeToFiles(const Variant& v, const std::string& name);

    // The form a member name takes in a file name.
    static std::string escapeMemberName(const std::string& memberName);

private:
    std::string rootPath;
};

}  // namespace ostrel
