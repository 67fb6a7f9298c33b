#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>

#include "vision/base/async_task_handler.h"
#include "vision/base/serializer_stream.h"
#include "vision/base/variant.h"

namespace ostrel {

// Reads archives written by ZipBinOutputStream into template trees, or single entries alone.
// Every operation opens the archive at the path and closes it before returning, unless open()
// keeps it open: then they all use the one open archive and its index of entry names, so that
// reading many entries costs one walk over the archive's directory, not one per entry.
//
// Entry names are looked up ignoring ASCII letter case (MAP/X finds map/x); where several
// entries match, the one of exactly that name is taken, else the first. A file format whose
// names are compared exactly asks for that with compareNamesExactly(). The archive is
// untrusted: no recorded size is believed beyond the data that really inflates, and an entry
// whose data is damaged (a read error, a wrong checksum, a malformed binary stream) makes the
// read a failed one.
class ZipBinInputStream : public DeserializerStream, public AsyncTaskHandler {
public:
    explicit ZipBinInputStream(const std::string& path);
    ~ZipBinInputStream() override;

    // Opens the archive and keeps it open, indexed, for every following operation until close()
    // or the stream's end. false when it cannot be opened.
    bool open();
    void close();
    // Entry names then match only when equal byte for byte.
    void compareNamesExactly() { exactNames_ = true; }

    // True when the archive can be opened and no read on this stream has failed.
    bool good() override;
    // Whether the archive holds the entry.
    bool has(const std::string& name);

    // With names in the filter, reading takes only the composite members whose entries are
    // named there (array elements are read regardless).
    void addNameOfSubZipToExtract(std::string name);
    // Caps on inflated bytes: per entry, and for all entries this stream reads from now on. An
    // entry beyond either cap is a damaged one. Unlimited by default.
    void setInflateLimits(std::size_t perEntry, std::size_t total);
    // Whether an entry was refused because it inflated beyond a cap (a damaged entry says no).
    bool limitReached() const { return limitReached_; }
    // Cap on the tree nodes each entry's parse copies from templates
    // (BinaryInputStream::limitTemplateNodes); an entry beyond it is a damaged one. Unlimited
    // by default.
    void setTemplateNodeLimit(std::uint64_t perEntry) { templateNodeLimit_ = perEntry; }
    void clearSetOfSubZipToExtract();

    // The inflated bytes of the entry; empty when the archive or the entry is missing or the
    // entry's data is damaged.
    std::string rawData(const std::string& name);

    // Fills the template: composite members from entries of their names (members without an
    // entry keep their template values), arrays from the entries "<prefix>0", "<prefix>1", ...
    // up to the first missing one (an archive that cannot be opened leaves them empty). The
    // entries are parsed once the archive is closed.
    void readObject(Variant& target) override;
    void readZipFile(Variant& t, const std::string& prefix);

private:
    class Archive;

    // The archive kept open, or one opened for the current operation only (held in `own`).
    Archive* archiveFor(std::unique_ptr<Archive>& own);

    void queueMember(Variant& member, const std::string& entryName);
    // The most bytes the next entry may inflate to under both caps.
    std::size_t entryBudget() const;
    void readArray(Variant& array, const std::string& prefix);
    void parseEntry(const std::string& bytes, Variant& target, bool attachCache);

    std::string path_;
    std::unique_ptr<Archive> archive_;  // open while an operation runs, or kept open
    bool keptOpen_ = false;
    bool exactNames_ = false;
    std::unordered_set<std::string> filter_;
    bool failed_ = false;
    bool limitReached_ = false;
    std::size_t entryLimit_ = std::numeric_limits<std::size_t>::max();
    std::size_t remaining_ = std::numeric_limits<std::size_t>::max();
    std::uint64_t templateNodeLimit_ = std::numeric_limits<std::uint64_t>::max();
};

}  // namespace ostrel
