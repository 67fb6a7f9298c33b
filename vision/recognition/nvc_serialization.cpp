#include "vision/recognition/nvc_serialization.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "sdk/foundation/logger.h"
#include "vision/recognition/half_float.h"
#include "vision/recognition/lzma_alone_coder.h"
#include "vision/recognition/target_forest.h"

namespace ostrel {
namespace {

constexpr std::uint64_t kBlock = 512;
constexpr std::int32_t kMajorVersion = 5;
constexpr std::int32_t kMinorVersion = 0;
constexpr std::size_t kKeypointBytes = 18;
constexpr std::size_t kModelPointBytes = 24;
// Rows of the forest's descriptors (descriptor type 16).
constexpr std::int32_t kSmallestRow = 64;
// Entry contents are read in pieces of this size, so memory follows the bytes that arrive.
constexpr std::size_t kPiece = std::size_t{1} << 20;

std::uint64_t paddingOf(std::uint64_t size) { return (kBlock - size % kBlock) % kBlock; }

std::uint32_t le32(const unsigned char* bytes) {
    return bytes[0] | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

std::uint16_t le16(const unsigned char* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

double halfAt(const unsigned char* bytes) { return static_cast<double>(halfToFloat(le16(bytes))); }

// Exactly `count` bytes into `out`, which grows only as they arrive. False when the stream
// ends first (`out` then holds what arrived).
template <typename Bytes>
bool readBytes(std::istream& in, std::uint64_t count, Bytes& out) {
    out.clear();
    if (count > out.max_size()) return false;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece)));
    while (out.size() < count) {
        const std::size_t at = out.size();
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(count - at, kPiece));
        out.resize(at + step);
        if (!in.read(reinterpret_cast<char*>(out.data()) + at, static_cast<std::streamsize>(step))) {
            out.resize(at + static_cast<std::size_t>(in.gcount()));
            return false;
        }
    }
    return true;
}

bool skipBytes(std::istream& in, std::uint64_t count) {
    while (count > 0) {
        const auto step = static_cast<std::streamsize>(std::min<std::uint64_t>(count, std::uint64_t{1} << 30));
        in.ignore(step);
        if (in.gcount() != step) return false;
        count -= static_cast<std::uint64_t>(step);
    }
    return true;
}

}  // namespace

namespace nvc_detail {

// The little-endian fields of one entry's content. With a known content size every read stays
// within it; without one (a database without tar header) the stream's end bounds the reads.
class Fields {
public:
    explicit Fields(std::istream& in) : in_(in), bounded_(false) {}
    Fields(std::istream& in, std::uint64_t size) : in_(in), left_(size), bounded_(true) {}

    std::istream& stream() { return in_; }

    bool bytes(void* out, std::uint64_t count) {
        if (bounded_ && count > left_) return false;
        if (!in_.read(static_cast<char*>(out), static_cast<std::streamsize>(count))) return false;
        if (bounded_) left_ -= count;
        return true;
    }
    bool u32(std::uint32_t& value) {
        unsigned char raw[4];
        if (!bytes(raw, 4)) return false;
        value = le32(raw);
        return true;
    }
    bool i32(std::int32_t& value) {
        std::uint32_t raw;
        if (!u32(raw)) return false;
        value = static_cast<std::int32_t>(raw);
        return true;
    }
    bool f32(float& value) {
        std::uint32_t raw;
        if (!u32(raw)) return false;
        value = std::bit_cast<float>(raw);
        return true;
    }
    // A string: int32 L, then (L > 0) L characters and a NUL; `out` gets the text up to the first
    // NUL. `stored` tells whether L was above 0.
    bool text(std::string& out, bool& stored) {
        std::int32_t length;
        if (!i32(length)) return false;
        stored = length > 0;
        if (!stored) return true;
        const std::uint64_t count = static_cast<std::uint64_t>(length) + 1;
        if (bounded_ && count > left_) return false;
        std::string raw;
        if (!readBytes(in_, count, raw)) return false;
        if (bounded_) left_ -= count;
        out.assign(raw.c_str());
        return true;
    }
    // Whether `count` items of `each` bytes can still follow.
    bool holds(std::int32_t count, std::uint64_t each) const {
        return count >= 0 && (!bounded_ || static_cast<std::uint64_t>(count) * each <= left_);
    }
    // The bytes the content still holds (UINT64_MAX without a known size).
    std::uint64_t left() const { return bounded_ ? left_ : UINT64_MAX; }
    // Counts `count` bytes that another reader took from the stream as read.
    void consumed(std::uint64_t count) {
        if (bounded_) left_ -= std::min(count, left_);
    }

private:
    std::istream& in_;
    std::uint64_t left_ = 0;
    bool bounded_;
};

// What the parts read so far occupy in memory: at most the decoding cap of collection files
// (lzmaDecodedSizeLimit), so that reading holds no more than that beside the decoded bytes
// whatever their counts claim (a keypoint of 18 stored bytes takes several times that in memory).
class Budget {
public:
    explicit Budget(std::uint64_t bytes) : left_(bytes) {}
    std::uint64_t left() const { return left_; }
    // Whether `count` items of `each` bytes still fit; they are counted when they do.
    bool take(std::uint64_t count, std::uint64_t each) {
        if (each != 0 && count > left_ / each) return false;
        left_ -= count * each;
        return true;
    }

private:
    std::uint64_t left_;
};

}  // namespace nvc_detail

namespace {

using nvc_detail::Budget;
using nvc_detail::Fields;

// The bytes a seekable stream holds after its read position; nothing for other streams.
std::optional<std::uint64_t> bytesLeft(std::istream& in) {
    if (!in) return std::nullopt;
    const std::istream::pos_type at = in.tellg();
    if (at == std::istream::pos_type(-1)) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.clear();
    in.seekg(at);
    if (end == std::istream::pos_type(-1) || end < at || !in) {
        in.clear();
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(end - at);
}

bool magicAccepted(const TarHeader& header) {
    return std::memcmp(header.bytes + 257, "nstar", 6) == 0 || std::memcmp(header.bytes + 257, "ustar", 6) == 0;
}

// Octal digits from byte 124 up to the first NUL (or space) within the 12-byte field. Any other
// byte makes the header unreadable: its size would be garbage.
bool parseSize(const TarHeader& header, std::uint64_t& size) {
    size = 0;
    for (int i = 124; i < 136; ++i) {
        const char c = header.bytes[i];
        if (c == '\0' || c == ' ') return true;
        if (c < '0' || c > '7') return false;
        size = size * 8 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

void writeLe32(std::ostream& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 24)};
    out.write(bytes, 4);
}

void writeI32(std::ostream& out, std::int32_t value) { writeLe32(out, static_cast<std::uint32_t>(value)); }

void writeF32(std::ostream& out, float value) { writeLe32(out, std::bit_cast<std::uint32_t>(value)); }

void writeHalf(std::ostream& out, double value) {
    const std::uint16_t half = floatToHalf(static_cast<float>(value));
    const char bytes[2] = {static_cast<char>(half), static_cast<char>(half >> 8)};
    out.write(bytes, 2);
}

// False (failbit set) when the text is too long for its int32 length.
bool writeText(std::ostream& out, const std::string& text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 1)) {
        out.setstate(std::ios_base::failbit);
        return false;
    }
    writeI32(out, static_cast<std::int32_t>(text.size()));
    if (!text.empty()) out.write(text.c_str(), static_cast<std::streamsize>(text.size() + 1));
    return true;
}

// One 18-byte keypoint; the i-th of its record.
InterestPoint keypointFrom(const unsigned char* b, std::size_t i) {
    InterestPoint point;
    point.angle = halfAt(b);
    point.class_id = static_cast<std::int32_t>(le32(b + 2));
    point.level = static_cast<std::int32_t>(le32(b + 6));
    point.coordsPixel = TooN::makeVector(static_cast<float>(halfAt(b + 10)), static_cast<float>(halfAt(b + 12)));
    point.response = halfAt(b + 14);
    // Responses above the half range were written as infinity; later keypoints rank lower.
    if (std::isinf(point.response)) point.response = 66000.0 - static_cast<double>(i);
    point.size = halfAt(b + 16);
    return point;
}

// One 24-byte model point.
InterestPoint modelPointFrom(const unsigned char* b) {
    InterestPoint point;
    point.angle = halfAt(b);
    point.level = static_cast<std::int32_t>(le32(b + 2));
    point.coordsPixel = TooN::makeVector(static_cast<float>(halfAt(b + 6)), static_cast<float>(halfAt(b + 8)));
    point.response = halfAt(b + 10);
    for (int k = 0; k < 5; ++k) point.responses[k] = static_cast<float>(halfAt(b + 12 + 2 * k));
    point.size = halfAt(b + 22);
    return point;
}

// A keypoint record from its entry's content. A wrong magic leaves the record empty (it keeps
// its position among the records). False when the content is malformed (counts that do not fit
// the entry, rows narrower than the forest's 64 bytes) or its points and rows exceed the budget
// (rows count twice: the forest's store holds them as well).
bool readKeypointRecord(Fields& fields, Budget& budget, KPD& record) {
    std::uint32_t magic;
    if (!fields.u32(magic)) return false;
    if (magic != SerializationNVMT::kKeypointRecordMagic) return true;
    std::int32_t count;
    if (!fields.i32(record.width) || !fields.i32(record.height) || !fields.i32(count) ||
        !fields.holds(count, kKeypointBytes) || !budget.take(static_cast<std::uint64_t>(count), sizeof(InterestPoint))) {
        return false;
    }
    record.keypoints.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        unsigned char raw[kKeypointBytes];
        if (!fields.bytes(raw, sizeof raw)) return false;
        record.keypoints.push_back(keypointFrom(raw, i));
    }
    std::int32_t width;
    if (!fields.i32(width) || width < 0 || (count > 0 && width < kSmallestRow) ||
        !fields.holds(count, static_cast<std::uint64_t>(width)) ||
        !budget.take(static_cast<std::uint64_t>(count), 2 * static_cast<std::uint64_t>(width))) {
        return false;
    }
    record.descriptors = Layer<unsigned char>(width, count, nullptr, FrameColorSpaceGreyscale);
    for (int row = 0; row < count; ++row) {
        if (!fields.bytes(record.descriptors.ptr(0, row), static_cast<std::uint64_t>(width))) return false;
    }
    std::int32_t modelCount;
    if (!fields.i32(modelCount) || !fields.holds(modelCount, kModelPointBytes) ||
        !budget.take(static_cast<std::uint64_t>(modelCount), sizeof(InterestPoint))) {
        return false;
    }
    record.modelPoints.reserve(static_cast<std::size_t>(modelCount));
    for (std::int32_t i = 0; i < modelCount; ++i) {
        unsigned char raw[kModelPointBytes];
        if (!fields.bytes(raw, sizeof raw)) return false;
        record.modelPoints.push_back(modelPointFrom(raw));
    }
    return true;
}

// Configuration, collection name and targets of a version 5.0 database; the collection is
// configured with the configuration read once it is complete.
bool readClassification(Fields& fields, Budget& budget, NVC& collection, std::vector<NVCTarget>& targets) {
    CCfg config = collection.getConfig();
    std::int32_t descriptorKind = 0;
    if (!fields.i32(config.param1) || !fields.i32(descriptorKind) || !fields.i32(config.briskOctaves) ||
        !fields.f32(config.param2) || !fields.i32(config.param4) || !fields.i32(config.maxCandidates) ||
        !fields.f32(config.param7) || !fields.f32(config.param8)) {
        return false;
    }
    config.descriptorKind = descriptorKind;
    std::string name;
    bool stored = false;
    if (!fields.text(name, stored)) return false;
    if (stored) config.name = name;
    collection.configure(config);

    std::int32_t count;
    // Each target holds at least its name's length and its height.
    if (!fields.i32(count) || !fields.holds(count, 8)) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        NVCTarget target;
        if (!fields.text(target.name, stored) || !fields.i32(target.physicalHeight) ||
            !budget.take(1, sizeof(NVCTarget) + target.name.size())) {
            return false;
        }
        targets.push_back(std::move(target));
    }
    return true;
}

// Whether entry k of the forest's split table is the number of rows of records 0 to k (a table
// that only agrees on the total would hand descriptors to the wrong targets).
bool splitCountsRows(const RandomForestNVMT& forest, const std::vector<KPD>& records) {
    const auto& split = forest.getDescriptorsSplit();
    if (split.size() != records.size()) return false;
    std::uint64_t rows = 0;
    for (std::size_t k = 0; k < records.size(); ++k) {
        rows += static_cast<std::uint64_t>(std::max(records[k].descriptors.height, 0));
        if (split[k] != rows) return false;
    }
    return true;
}

}  // namespace

std::istream& SerializationNVMT::readNVC(std::istream& in, NVC& collection) {
    bool sawHeader = false;
    for (;;) {
        unsigned char first[4];
        if (!in.read(reinterpret_cast<char*>(first), 4)) return in;
        const std::uint32_t word = le32(first);
        if (word == kCollectionMagic || word == kEarlierCollectionMagic) {
            collection.unload();
            collection.setVersion(1, 1);
            if (word == kEarlierCollectionMagic) {
                std::printf(" error reading target collection: supplied nvc file has version number %i.%i, this "
                            "client supports nvc files from version %i.%i onwards\n",
                            1, 1, kMajorVersion, kMinorVersion);
                return in;
            }
            // The database is read where it lies, within the bytes its entry holds (and the stream
            // still has), so that no count in it reaches past the entry or is allocated for
            // before it is checked.
            const std::optional<std::uint64_t> streamLeft = bytesLeft(in);
            if (!sawHeader) {
                // A stream that starts with the database content: no size, no padding; the
                // entries follow the forest.
                Fields database = streamLeft ? Fields(in, *streamLeft) : Fields(in);
                readDatabase(database, in, collection, [] { return true; });
                return in;
            }
            const std::uint64_t rest = size_ >= 4 ? size_ - 4 : 0;
            Fields database(in, streamLeft ? std::min(rest, *streamLeft) : rest);
            const std::uint64_t padding = paddingOf(size_);
            readDatabase(database, in, collection,
                         [&] { return skipBytes(in, database.left()) && skipBytes(in, padding); });
            return in;
        }
        std::memcpy(header_.bytes, first, 4);
        if (!in.read(header_.bytes + 4, sizeof header_.bytes - 4)) return in;
        if (!magicAccepted(header_) || !parseSize(header_, size_)) return in;
        sawHeader = true;
    }
}

void SerializationNVMT::readDatabase(nvc_detail::Fields& database, std::istream& entries, NVC& collection,
                                     const std::function<bool()>& toEntries) {
    std::int32_t major, minor;
    if (!database.i32(major) || !database.i32(minor)) return;
    collection.setVersion(major, minor);
    if (major > kMajorVersion || (major == kMajorVersion && minor >= 1)) {
        std::printf(" error reading target collection: supplied nvc file has version number %i.%i, this client "
                    "supports nvc files only up to version number %i.%i\n",
                    major, minor, kMajorVersion, kMinorVersion);
        return;
    }
    if (major < kMajorVersion) {
        std::printf(" error reading target collection: supplied nvc file has version number %i.%i, this client "
                    "supports nvc files from version %i.%i onwards\n",
                    major, minor, kMajorVersion, kMinorVersion);
        return;
    }
    readNVC50(database, entries, collection, toEntries);
}

void SerializationNVMT::readNVC50(nvc_detail::Fields& database, std::istream& entries, NVC& collection,
                                  const std::function<bool()>& toEntries) {
    Budget budget(lzmaDecodedSizeLimit());
    std::vector<NVCTarget> targets;
    if (!readClassification(database, budget, collection, targets)) {
        collection.unload();
        return;
    }
    RandomForestNVMT& forest = *collection.getForest();
    readBounded(database.stream(), forest, std::min(database.left(), budget.left()));
    if (database.stream().fail() || forest.inputRefused()) {
        collection.unload();
        return;
    }
    const std::uint64_t forestWords = forest.getDescriptorsSplit().size() + forest.getForest().size();
    database.consumed(12 + 4 * forestWords);
    budget.take(forestWords, 4);
    std::vector<KPD> records;
    std::vector<std::vector<std::uint8_t>> thumbnails;
    // A database cut short leaves no entries to read.
    std::istringstream nothing;
    std::istream& from = toEntries() ? entries : nothing;
    if (!readEntries(from, budget, records, thumbnails) || !splitCountsRows(forest, records)) {
        collection.unload();
        return;
    }
    collection.load(std::move(targets), std::move(records), std::move(thumbnails));
}

bool SerializationNVMT::readEntries(std::istream& in, nvc_detail::Budget& budget, std::vector<KPD>& records,
                                    std::vector<std::vector<std::uint8_t>>& thumbnails) {
    for (;;) {
        if (!in.read(header_.bytes, sizeof header_.bytes)) return true;  // the end of the stream
        std::uint64_t size;
        if (!parseSize(header_, size)) return false;
        const std::string name(header_.bytes, strnlen(header_.bytes, 100));
        const std::size_t dot = name.rfind('.');
        const std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
        if (extension == "kpd") {
            // Parsed where it lies, within its entry; what the record leaves of the entry is passed.
            Fields fields(in, size);
            KPD record;
            if (!readKeypointRecord(fields, budget, record) || !skipBytes(in, fields.left())) return false;
            records.push_back(std::move(record));
        } else if (extension == "jpg") {
            std::vector<std::uint8_t> thumbnail;
            if (!budget.take(size, 1) || !readBytes(in, size, thumbnail)) return false;
            thumbnails.push_back(std::move(thumbnail));
        } else if (!skipBytes(in, size)) {
            return true;  // a skipped entry cut short ends the stream; what was read stays
        }
        if (!skipBytes(in, paddingOf(size))) return true;
    }
}

std::ostream& SerializationNVMT::writeNVC(std::ostream& out, const NVC& collection) {
    if (collection.getMajorVersion() <= 4) return out;
    norvaso::common_code::Logger::log(norvaso::common_code::LoggerLevelInfo, norvaso::common_code::category::Service,
                                      "NVC5.0\n");
    writeClassificationNVC50(out, collection);
    return out;
}

void SerializationNVMT::writeClassificationNVC50(std::ostream& out, const NVC& collection) {
    std::ostringstream database;
    const CCfg& config = collection.getConfig();
    writeLe32(database, kCollectionMagic);
    writeI32(database, collection.getMajorVersion());
    writeI32(database, collection.getMinorVersion());
    writeI32(database, config.param1);
    writeI32(database, config.descriptorKind);
    writeI32(database, config.briskOctaves);
    writeF32(database, config.param2);
    writeI32(database, config.param4);
    writeI32(database, config.maxCandidates);
    writeF32(database, config.param7);
    writeF32(database, config.param8);
    bool fits = writeText(database, config.name);
    const auto& targets = collection.getTargets();
    writeI32(database, static_cast<std::int32_t>(targets.size()));
    for (const NVCTarget& target : targets) {
        fits = fits && writeText(database, target.name);
        writeI32(database, target.physicalHeight);
    }
    database << *collection.getForest();
    if (!fits || !database) {
        out.setstate(std::ios_base::failbit);
        return;
    }
    const std::string content = std::move(database).str();
    if (!writeEntry(out, "database", content.data(), content.size())) return;

    char name[32];
    const auto& records = collection.getKeypointRecords();
    for (std::size_t n = 0; n < records.size(); ++n) {
        std::ostringstream record;
        writeKPD_NVC41(record, records[n]);
        const std::string bytes = std::move(record).str();
        std::snprintf(name, sizeof name, "key_%zu.kpd", n);
        if (!writeEntry(out, name, bytes.data(), bytes.size())) return;
    }
    const auto& thumbnails = collection.getThumbnails();
    for (std::size_t n = 0; n < thumbnails.size(); ++n) {
        std::snprintf(name, sizeof name, "thumb_%zu.jpg", n);
        const auto& bytes = thumbnails[n];
        if (!writeEntry(out, name, reinterpret_cast<const char*>(bytes.data()), bytes.size())) return;
    }
    const char zeros[2 * kBlock] = {};
    out.write(zeros, sizeof zeros);
}

bool SerializationNVMT::writeEntry(std::ostream& out, const char* name, const char* data, std::uint64_t size) {
    if (!createTarHeader(&header_, name, size, false)) {
        out.setstate(std::ios_base::failbit);
        return false;
    }
    out.write(header_.bytes, sizeof header_.bytes);
    out.write(data, static_cast<std::streamsize>(size));
    const char zeros[kBlock] = {};
    out.write(zeros, static_cast<std::streamsize>(paddingOf(size)));
    return static_cast<bool>(out);
}

bool SerializationNVMT::createTarHeader(TarHeader* header, const char* name, std::uint64_t size, bool ustar) {
    const std::size_t nameLength = strnlen(name, 100);
    if (nameLength >= 100 || size >= (std::uint64_t{1} << 33)) return false;
    char* b = header->bytes;
    std::memset(b, 0, sizeof header->bytes);
    std::memcpy(b + 257, ustar ? "ustar" : "nstar", 6);
    std::memcpy(b + 263, "00", 2);
    std::snprintf(b + 136, 12, "%011lo", 0ul);
    std::snprintf(b + 100, 8, "%07o", 420u);
    std::memcpy(b + 265, "user", 5);
    std::memcpy(b + 297, "grp", 4);
    std::snprintf(b + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    std::memcpy(b, name, nameLength + 1);
    b[156] = '0';
    std::memset(b + 148, ' ', 8);
    unsigned sum = 0;
    for (char c : header->bytes) sum += static_cast<unsigned char>(c);
    std::snprintf(b + 148, 7, "%06o", sum);  // six digits and a NUL; byte 155 keeps its space
    return true;
}

void SerializationNVMT::writeKPD_NVC41(std::ostream& out, const KPD& record) {
    const auto count = static_cast<std::int32_t>(record.keypoints.size());
    writeLe32(out, kKeypointRecordMagic);
    writeI32(out, record.width);
    writeI32(out, record.height);
    writeI32(out, count);
    for (const InterestPoint& point : record.keypoints) {
        writeHalf(out, point.angle);
        writeI32(out, point.class_id);
        writeI32(out, point.level);
        writeHalf(out, point.coordsPixel[0]);
        writeHalf(out, point.coordsPixel[1]);
        writeHalf(out, point.response);
        writeHalf(out, point.size);
    }
    const Layer<unsigned char>& rows = record.descriptors;
    // The collection forest's descriptors are 64 bytes: narrower rows (ORB's 32) are written
    // padded with zero bytes, as the forest stores them, so that the file reads back.
    const int stored = std::max(rows.width, 0);
    const int width = count > 0 ? std::max(stored, kSmallestRow) : stored;
    writeI32(out, width);
    std::vector<char> row(static_cast<std::size_t>(width), 0);
    for (int r = 0; r < count; ++r) {
        // A layer with fewer rows than keypoints gives zero rows for the rest.
        std::fill(row.begin(), row.end(), 0);
        if (r < rows.height && rows.data != nullptr) {
            std::copy_n(reinterpret_cast<const char*>(rows.ptr(0, r)), stored, row.begin());
        }
        out.write(row.data(), width);
    }
    writeI32(out, static_cast<std::int32_t>(record.modelPoints.size()));
    for (const InterestPoint& point : record.modelPoints) {
        writeHalf(out, point.angle);
        writeI32(out, point.level);
        writeHalf(out, point.coordsPixel[0]);
        writeHalf(out, point.coordsPixel[1]);
        writeHalf(out, point.response);
        for (float response : point.responses) writeHalf(out, response);
        writeHalf(out, point.size);
    }
}

std::istream& operator>>(std::istream& in, NVC& collection) { return SerializationNVMT().readNVC(in, collection); }

std::ostream& operator<<(std::ostream& out, const NVC& collection) {
    return SerializationNVMT().writeNVC(out, collection);
}

}  // namespace ostrel
