#include "vision/base/zip_bin_output_stream.h"

#include <zip.h>

#include <cstring>
#include <sstream>
#include <string_view>
#include <vector>

#include "vision/base/binary_output_stream.h"
#include "vision/base/chunked_deflate.h"

namespace ostrel {

namespace {
// Longest entry name the zip headers can hold (a 16-bit length).
constexpr std::size_t kMaxEntryName = 0xFFFF;
constexpr int kLevel = 9;

bool isContainer(const Variant& v) { return v.type() == Variant::Composite || v.type() == Variant::Array; }
}  // namespace

ZipBinOutputStream::ZipBinOutputStream(const std::string& path) : path_(path) {}

ZipBinOutputStream::~ZipBinOutputStream() = default;

void ZipBinOutputStream::writeObject(Variant& tree) {
    archive_ = zipOpen64(path_.c_str(), APPEND_STATUS_CREATE);
    if (archive_ == nullptr) {
        failed_ = true;
        return;
    }
    writeZipFile(tree, "");
    if (zipClose(archive_, nullptr) != ZIP_OK) failed_ = true;
    archive_ = nullptr;
}

void ZipBinOutputStream::writeZipFile(Variant& v, const std::string& prefix) {
    if (v.type() == Variant::Composite) {
        Variant::Members& members = v.asComposite();
        // A lone member opens a folder of its own entries; one that holds no entries of its
        // own (a value, a blob, a shared object) is an entry itself, or it would be lost.
        if (members.size() == 1 && isContainer(members.begin()->second)) {
            auto& [name, member] = *members.begin();
            writeZipFile(member, name + "/");
            return;
        }
        for (auto& [name, member] : members) writeEntry(prefix + name, member);
    } else if (v.type() == Variant::Array) {
        Variant::Elements& elements = v.asArray();
        for (std::size_t i = 0; i < elements.size(); ++i) writeEntry(prefix + std::to_string(i), elements[i]);
    }
}

void ZipBinOutputStream::writeEntry(const std::string& name, Variant& value) {
    // A NUL would cut the stored name short; a longer name does not fit its length field.
    if (name.size() > kMaxEntryName || name.find('\0') != std::string::npos) {
        failed_ = true;
        return;
    }
    std::ostringstream buffer;
    {
        BinaryOutputStream binary(buffer);
        binary << value;
    }
    if (buffer.fail()) {
        failed_ = true;
        return;
    }
    const std::string_view bytes = buffer.view();

    // Deflated on several threads: level 9 costs far more than building the entry's bytes.
    std::vector<std::string> chunks;
    if (!deflateInChunks(bytes, kLevel, chunks)) {
        failed_ = true;
        return;
    }
    zip_fileinfo info;
    std::memset(&info, 0, sizeof info);
    // Zip64 fields only where the plain ones cannot hold the size.
    const int zip64 = bytes.size() >= 0xFFFFFFFFu ? 1 : 0;
    if (zipOpenNewFileInZip2_64(archive_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, kLevel,
                                /*raw=*/1, zip64) != ZIP_OK) {
        failed_ = true;
        return;
    }
    for (const std::string& chunk : chunks) {
        if (zipWriteInFileInZip(archive_, chunk.data(), static_cast<unsigned>(chunk.size())) != ZIP_OK) {
            failed_ = true;
            break;
        }
    }
    if (zipCloseFileInZipRaw64(archive_, bytes.size(), zipCrc32(bytes)) != ZIP_OK) failed_ = true;
}

}  // namespace ostrel
