#include "vision/base/directory_output_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace ostrel {

namespace {

void writeBlobFile(const std::string& path, const Variant::Bytes& bytes) {
    // O_NOFOLLOW: a link planted under the blob's name must not redirect the write.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
        return;
    }
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace

DirectoryOutputStream::DirectoryOutputStream(const std::string& rootPath) : rootPath(rootPath) {}

DirectoryOutputStream::~DirectoryOutputStream() = default;

void DirectoryOutputStream::writeObject(Variant& tree) { writeToFiles(tree, ""); }

std::string DirectoryOutputStream::escapeMemberName(const std::string& memberName) {
    std::string escaped;
    escaped.reserve(memberName.size());
    for (std::size_t i = 0; i < memberName.size(); ++i) {
        const char c = memberName[i];
        if (c == '%') {
            // The escape character itself, so that no name can pass for another's escape.
            escaped += "%25";
        } else if (c == '/') {
            escaped += "%2F";
        } else if (c == '\\') {
            escaped += "%5C";
        } else if (c == '\0') {
            escaped += "%00";
        } else if (c == '.' && i + 1 < memberName.size() && memberName[i + 1] == '.') {
            escaped += "%2E%2E";
            ++i;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void DirectoryOutputStream::writeToFiles(const Variant& v, const std::string& name) {
    switch (v.type()) {
        case Variant::Array: {
            const Variant::Elements& elements = v.asArray();
            for (std::size_t i = 0; i < elements.size(); ++i)
                writeToFiles(elements[i], name + "_AR_" + std::to_string(i));
            break;
        }
        case Variant::Composite:
            for (const auto& [memberName, member] : v.asComposite())
                writeToFiles(member, name + "_CO_" + escapeMemberName(memberName));
            break;
        case Variant::Handle: {
            const auto [index, payloads] = v.asHandle();
            if (!payloads.empty()) writeToFiles(payloads.front(), name + "_HND_" + std::to_string(index));
            break;
        }
        case Variant::Blob:
            writeBlobFile(rootPath + name, v.asBlob());
            break;
        default:
            break;
    }
}

}  // namespace ostrel
