#include "vision/base/zip_bin_input_stream.h"

#include <unzip.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

#include "vision/base/binary_input_stream.h"
#include "vision/base/memory_input_buffer.h"
#include "vision/base/zip_archive_file.h"

namespace ostrel {

namespace {

// Entries are inflated in pieces of this size. A recorded size is trusted for reserving memory
// only up to what the stored bytes can inflate to (deflate expands at most 1032 times) and the
// caller's limit, so that a false header costs no more than the real bytes would; and never
// beyond kMaxReserve, whatever limit a caller sets (larger entries grow as they are read).
constexpr std::size_t kInflateChunk = std::size_t{1} << 18;
constexpr ZPOS64_T kMaxDeflateRatio = 1032;
constexpr ZPOS64_T kMaxReserve = ZPOS64_T{1} << 28;

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

// An open archive with an index of its entry names, so that each lookup costs one hash probe
// instead of a walk over the whole central directory.
class ZipBinInputStream::Archive {
public:
    explicit Archive(const std::string& path) : file_(openZipArchiveForReading(path)) {
        if (file_ == nullptr) return;
        std::vector<char> name;
        for (int status = unzGoToFirstFile(file_); status == UNZ_OK; status = unzGoToNextFile(file_)) {
            unz_file_info64 info;
            if (unzGetCurrentFileInfo64(file_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
            name.assign(info.size_filename + 1, '\0');
            unz64_file_pos position;
            if (unzGetCurrentFileInfo64(file_, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                        nullptr, 0) != UNZ_OK ||
                unzGetFilePos64(file_, &position) != UNZ_OK)
                break;
            // The name ends at its first NUL, as for every other reader of the archive.
            const std::string entry(name.data());
            exact_.emplace(entry, position);
            folded_.emplace(lowerAscii(entry), position);
        }
    }
    ~Archive() {
        if (file_ != nullptr) unzClose(file_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool isOpen() const { return file_ != nullptr; }

    std::optional<unz64_file_pos> find(const std::string& name, bool exactly) const {
        if (const auto found = exact_.find(name); found != exact_.end()) return found->second;
        if (exactly) return std::nullopt;
        if (const auto found = folded_.find(lowerAscii(name)); found != folded_.end()) return found->second;
        return std::nullopt;
    }

    // Inflates the entry; false when it cannot be opened or read in full, its checksum is wrong
    // or it inflates to more than `limit` bytes.
    bool read(unz64_file_pos position, std::string& out, std::size_t limit, bool& overLimit) {
        out.clear();
        if (unzGoToFilePos64(file_, &position) != UNZ_OK) return false;
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(file_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
        if (unzOpenCurrentFile(file_) != UNZ_OK) return false;
        out.reserve(reserveFor(info, limit));
        int got = 0;
        do {
            const std::size_t at = out.size();
            if (at > limit) break;
            // Into the reserved room first, so that an entry of its recorded size is never moved.
            const std::size_t room = out.capacity() > at ? std::min(kInflateChunk, out.capacity() - at) : kInflateChunk;
            out.resize(at + room);
            got = unzReadCurrentFile(file_, out.data() + at, static_cast<unsigned>(room));
            out.resize(at + static_cast<std::size_t>(std::max(got, 0)));
        } while (got > 0);
        const int closed = unzCloseCurrentFile(file_);
        if (out.size() > limit) overLimit = true;
        return got == 0 && closed == UNZ_OK && out.size() <= limit;
    }

private:
    // The recorded size and one byte more (the read that finds the end), bounded as said at
    // kInflateChunk.
    static std::size_t reserveFor(const unz_file_info64& info, std::size_t limit) {
        const ZPOS64_T stored = info.compressed_size;
        const ZPOS64_T inflatable = info.compression_method == 0                        ? stored
                                    : stored > limit / kMaxDeflateRatio ? ZPOS64_T{limit}
                                                                                        : stored * kMaxDeflateRatio;
        return static_cast<std::size_t>(std::min<ZPOS64_T>({info.uncompressed_size, inflatable, limit, kMaxReserve})) + 1;
    }

    unzFile file_;
    std::unordered_map<std::string, unz64_file_pos> exact_;
    std::unordered_map<std::string, unz64_file_pos> folded_;
};

ZipBinInputStream::ZipBinInputStream(const std::string& path) : path_(path) {
    filter_.max_load_factor(1.0f);
}

ZipBinInputStream::~ZipBinInputStream() = default;

bool ZipBinInputStream::open() {
    archive_ = std::make_unique<Archive>(path_);
    keptOpen_ = archive_->isOpen();
    if (!keptOpen_) archive_.reset();
    return keptOpen_;
}

void ZipBinInputStream::close() {
    keptOpen_ = false;
    archive_.reset();
}

ZipBinInputStream::Archive* ZipBinInputStream::archiveFor(std::unique_ptr<Archive>& own) {
    if (archive_) return archive_.get();
    own = std::make_unique<Archive>(path_);
    return own.get();
}

bool ZipBinInputStream::good() {
    if (failed_) return false;
    if (keptOpen_) return true;
    unzFile file = openZipArchiveForReading(path_);
    if (file == nullptr) return false;
    unzClose(file);
    return true;
}

bool ZipBinInputStream::has(const std::string& name) {
    std::unique_ptr<Archive> own;
    return archiveFor(own)->find(name, exactNames_).has_value();
}

void ZipBinInputStream::setInflateLimits(std::size_t perEntry, std::size_t total) {
    entryLimit_ = perEntry;
    remaining_ = total;
}

std::size_t ZipBinInputStream::entryBudget() const { return std::min(entryLimit_, remaining_); }

void ZipBinInputStream::addNameOfSubZipToExtract(std::string name) { filter_.insert(std::move(name)); }

void ZipBinInputStream::clearSetOfSubZipToExtract() { filter_.clear(); }

std::string ZipBinInputStream::rawData(const std::string& name) {
    std::unique_ptr<Archive> own;
    Archive* archive = archiveFor(own);
    std::string bytes;
    const std::optional<unz64_file_pos> position = archive->find(name, exactNames_);
    if (!position || !archive->read(*position, bytes, entryBudget(), limitReached_)) bytes.clear();
    remaining_ -= bytes.size();
    return bytes;
}

void ZipBinInputStream::readObject(Variant& target) {
    if (!keptOpen_) archive_ = std::make_unique<Archive>(path_);
    readZipFile(target, "");
    if (!keptOpen_) archive_.reset();
    executeAsyncTasks();
}

void ZipBinInputStream::readZipFile(Variant& t, const std::string& prefix) {
    if (t.type() == Variant::Composite) {
        Variant::Members& members = t.asComposite();
        if (members.size() == 1 && (members.begin()->second.type() == Variant::Composite ||
                                    members.begin()->second.type() == Variant::Array)) {
            auto& [name, member] = *members.begin();
            readZipFile(member, name + "/");
            return;
        }
        for (auto& [name, member] : members) {
            const std::string entryName = prefix + name;
            if (!filter_.empty() && filter_.count(entryName) == 0) continue;
            queueMember(member, entryName);
        }
    } else if (t.type() == Variant::Array) {
        readArray(t, prefix);
    }
}

void ZipBinInputStream::queueMember(Variant& member, const std::string& entryName) {
    if (!archive_) return;
    const std::optional<unz64_file_pos> position = archive_->find(entryName, exactNames_);
    if (!position) return;
    auto bytes = std::make_shared<std::string>();
    if (!archive_->read(*position, *bytes, entryBudget(), limitReached_)) {
        failed_ = true;
        return;
    }
    remaining_ -= bytes->size();
    // Map members do not move, so the reference stays valid until the task runs.
    Variant* target = &member;
    enqueue([this, target, bytes] { parseEntry(*bytes, *target, false); });
}

void ZipBinInputStream::readArray(Variant& array, const std::string& prefix) {
    array.asArray().clear();
    if (!archive_) return;
    // The task holds the array by a copy that shares its elements.
    Variant shared = array;
    for (std::size_t i = 0;; ++i) {
        const std::optional<unz64_file_pos> position = archive_->find(prefix + std::to_string(i), exactNames_);
        if (!position) return;
        auto bytes = std::make_shared<std::string>();
        if (!archive_->read(*position, *bytes, entryBudget(), limitReached_)) {
            failed_ = true;
            return;
        }
        remaining_ -= bytes->size();
        array.asArray().resize(i + 1);
        enqueue([this, shared, i, bytes]() mutable {
            Variant element;
            if (const std::shared_ptr<Variant> base = shared.baseTemplate()) element << *base;
            parseEntry(*bytes, element, true);
            Variant::Elements& elements = shared.asArray();
            if (i < elements.size()) elements[i] = std::move(element);
        });
    }
}

void ZipBinInputStream::parseEntry(const std::string& bytes, Variant& target, bool attachCache) {
    MemoryInputStream in(bytes.data(), bytes.size());
    BinaryInputStream binary(in);
    binary.limitTemplateNodes(templateNodeLimit_);
    if (attachCache) {
        binary >> target;
        target.setCache(binary.getCache());
    } else {
        // The entry's shared objects are registered with this stream's cache once the whole
        // tree is read; a cache of the entry's own would be built only to be dropped.
        binary.readObject(target);
    }
    if (!binary.good()) failed_ = true;
}

}  // namespace ostrel
