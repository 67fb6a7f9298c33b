#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "vision/recognition/image_target_collection.h"
#include "vision/recognition/target_records.h"

namespace ostrel {

namespace nvc_detail {
class Fields;
class Budget;
}

// One 512-byte header block of the tar layer of a target collection file.
struct TarHeader {
    char bytes[512];
};

// The tar layout of target collection files (.nvc without their LZMA container): a "database"
// entry (format version, configuration, collection name, targets, collection forest), one
// "key_<n>.kpd" keypoint record and one "thumb_<n>.jpg" thumbnail per target, two zero blocks.
// Little-endian fields without padding. Made anew for every read or write.
//
// Reading takes untrusted bytes: every count and size is checked against the bytes its entry
// holds (and, in a seekable stream, the bytes the stream still has) before anything is allocated
// for it, and nothing is copied whole. What is read holds no more memory than the decoding cap of
// collection files (lzmaDecodedSizeLimit; its points take several times their stored size): a
// collection beyond it is refused, so reading a decoded collection holds at most that cap beside
// the decoded bytes, and a malformed stream never crashes. A stream whose contents are
// malformed or do not fit together (fewer records or thumbnails than targets, rows of fewer
// than 64 bytes, a split table that does not count the records' rows, an entry cut short)
// leaves the collection not good.
class SerializationNVMT {
public:
    static constexpr std::uint32_t kCollectionMagic = 0xfc3e7d31u;
    static constexpr std::uint32_t kEarlierCollectionMagic = 0xfa3e7d31u;
    static constexpr std::uint32_t kKeypointRecordMagic = 0xa4f7c1bdu;

    // Reads a collection configured by its loader from the decoded tar stream, or from a stream
    // that starts with the database content. Tar headers before the database must carry the
    // magic "nstar" or "ustar" followed by NUL; entries of size 0 before it are passed over.
    // - Nothing that starts like a collection or a tar header: the collection is unchanged.
    // - A version other than 5.0: a message on standard output; the collection is unloaded and
    //   keeps the stored version (getVersion). The earlier format generation reads as 1.1.
    // - Version 5.0: the configuration read into a copy of the loader's (its name only when
    //   stored non-empty) and configured, then targets, forest, records and thumbnails
    //   loaded (NVC::load); any malformed part unloads the collection instead.
    // Returns `in`.
    std::istream& readNVC(std::istream& in, NVC& collection);

    // Writes the tar stream of a collection whose major version is above 4 (logging "NVC5.0"),
    // nothing otherwise. Entry names that do not fit the tar header, a name longer than an
    // int32 can count or an entry of 8 GiB or more set failbit on `out` and end the write.
    std::ostream& writeNVC(std::ostream& out, const NVC& collection);

    // Fills a header block for an entry: mode 0644, size, mtime 0, typeflag '0', the magic
    // "nstar" ("ustar" when `ustar`) with NUL, version "00", owner "user" and group "grp", and
    // the checksum. False, with the block untouched, when the name has 100 characters or more
    // or the size needs more than 11 octal digits.
    static bool createTarHeader(TarHeader* header, const char* name, std::uint64_t size, bool ustar);

    // One keypoint record: magic, width, height, keypoints, descriptor rows (rows narrower than
    // the forest's 64 bytes padded with zero bytes, so that the reader takes them), model points.
    static void writeKPD_NVC41(std::ostream& out, const KPD& record);

private:
    // `toEntries` moves `entries` past what is left of the database to the first entry; false
    // when the stream ends first.
    void readDatabase(nvc_detail::Fields& database, std::istream& entries, NVC& collection,
                      const std::function<bool()>& toEntries);
    void readNVC50(nvc_detail::Fields& database, std::istream& entries, NVC& collection,
                   const std::function<bool()>& toEntries);
    // The entries after the database; false when a record or thumbnail is malformed, cut short or
    // beyond the budget.
    bool readEntries(std::istream& in, nvc_detail::Budget& budget, std::vector<KPD>& records,
                     std::vector<std::vector<std::uint8_t>>& thumbnails);
    void writeClassificationNVC50(std::ostream& out, const NVC& collection);
    bool writeEntry(std::ostream& out, const char* name, const char* data, std::uint64_t size);

    TarHeader header_{};
    std::uint64_t size_ = 0;  // size field of the last header read
};

// Read and write through SerializationNVMT; both return the stream.
std::istream& operator>>(std::istream& in, NVC& collection);
std::ostream& operator<<(std::ostream& out, const NVC& collection);

}  // namespace ostrel
