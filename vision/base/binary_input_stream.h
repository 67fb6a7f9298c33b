#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vision/base/binary_dict.h"
#include "vision/base/deserializer_channel.h"
#include "vision/base/serializer_stream.h"
#include "vision/base/variant.h"

namespace ostrel {

class MemoryInputBuffer;

// Reads binary streams (see BinaryOutputStream) in two ways: into a template tree in one call
// (readObject, the DeserializerStream side), or as element events that go straight into records
// (the DeserializerChannel side: `record << stream`).
//
// Input is untrusted. No count, size or length is believed beyond what the remaining bytes can
// hold; anything malformed ends the read: the input stream's fail state is set (good() turns
// false), template reading stops where it is, and on the event side every open element ends.
// A record read through operator>> from such input is left unchanged.
//
// Template reading copies an element's template for every stored element, and a stored element
// may be a few bytes where its template is a whole record: the copies a read makes are limited
// to one tree node per kTemplateBytesPerNode bytes of a stream whose length is known (plus a
// fixed allowance). Real records copy far fewer (a map of key frames, points and measurements
// one node per 11 bytes or more), so only streams of near-empty elements meet the limit. A
// copied node costs far more memory than the four bytes that ask for it, so a reader that knows
// how large its records can be lowers the limit further (limitTemplateNodes).
class BinaryInputStream : public DeserializerStream, public DeserializerChannel {
public:
    // Nesting of stored containers and handles deeper than this is taken as malformed; it bounds
    // the recursion that hostile input can cause.
    static constexpr std::size_t kMaxDepth = 1000;
    static constexpr std::uint64_t kTemplateBytesPerNode = 4;
    static constexpr std::uint64_t kTemplateNodeAllowance = std::uint64_t{1} << 16;

    explicit BinaryInputStream(std::istream& in);
    ~BinaryInputStream() override;

    // True when the input stream has no error state (and nothing malformed was met).
    bool good() override;
    // Reads one stream into the template. A stream of a newer format version is not read (the
    // template keeps its contents) and counts as a failed read.
    void readObject(Variant& target) override;

    void readDict();
    void readData(Variant& target, Variant::Type storedTag);
    void discardData(Variant::Type tag);

    // Event side.
    void startRead() override;
    const Event& skip() override;
    bool isSkipEnabled() override;

    const BinaryDict& dictionary() const { return dict_; }
    // Tree nodes copied from templates so far (see kTemplateBytesPerNode).
    std::uint64_t templateNodesCopied() const { return templateNodes_; }
    // At most `nodes` tree nodes are made by template reading: copies from templates and
    // elements of arrays that have no template, whatever the stream's length allows. A read that
    // would make more is malformed.
    void limitTemplateNodes(std::uint64_t nodes) { templateNodeLimit_ = nodes; }
    unsigned char version() const { return version_; }

protected:
    void refuseInput() override;
    void pushContainerState(Variant::Type type) override;
    Event startCompositePart() override;
    Event startArrayPart() override;
    Event readBlob() override;
    Event readHandle() override;
    Event readPrimitive(Variant::Type type) override;

    // The read primitive of the event side: bytes come from the replayed handle payload when
    // one is being replayed, else from the input stream. A read never runs past a replayed
    // payload.
    bool readBufferedData(char* dst, std::size_t n);

private:
    // A range of bytes held in memory: a handle payload passed over while skipping.
    struct Held {
        std::shared_ptr<const std::string> bytes;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    void fail();
    // Counts a copy of the template against the limit; false (the read failed) beyond it.
    bool chargeTemplateCopy(const std::shared_ptr<Variant>& base);
    bool chargePlainElement();
    std::uint64_t remaining() const;
    bool read8(std::uint8_t& value);
    bool read32(std::uint32_t& value);
    bool read64(std::uint64_t& value);
    bool readLength(std::uint32_t& length);
    template <typename Buffer>
    bool readBytes(Buffer& out, std::uint32_t length);
    bool skipBytes(std::uint64_t n);
    bool holdBytes(std::uint32_t n, Held& held);
    bool readHeader(std::uint32_t& size);
    bool readCount(std::uint32_t& count, std::uint32_t size, bool checkSize);
    bool beginReplay(const Held& held);

    void readValue(Variant& target, Variant::Type storedTag, bool templated, std::size_t depth);
    void readHandleValue(Variant& target, bool templated, std::size_t depth);
    void readArray(Variant& target, bool templated, std::size_t depth);
    void readComposite(Variant& target, bool templated, std::size_t depth);
    void readCompositeItems(Variant& target, std::uint32_t count, bool templated, std::size_t depth);
    void discardValue(Variant::Type tag, std::size_t depth);

    const Event& gatherRawHandles();

    std::uint8_t skipFlag_ = 0;
    std::uint32_t containerSize_ = 0;
    std::uint32_t lastUnsigned_ = 0;
    // Handle payloads being replayed, innermost last (a replayed payload may itself refer to a
    // payload passed over earlier).
    struct Replay {
        Held held;
        std::size_t pos = 0;
    };
    std::vector<Replay> replays_;
    std::istream& in_;
    // The input's buffer when it holds its bytes in memory (read without virtual calls).
    MemoryInputBuffer* memory_ = nullptr;
    std::uint8_t version_ = 3;
    BinaryDict dict_;
    std::map<std::uint32_t, Held> rawHandles_;

    bool malformed_ = false;
    bool sizeKnown_ = false;
    std::uint64_t sourceSize_ = 0;      // bytes from the start position to the end, when known
    std::uint64_t sourceConsumed_ = 0;  // bytes taken from the input stream
    std::uint64_t replayed_ = 0;        // bytes handed out for replay so far
    std::uint64_t templateNodes_ = 0;   // tree nodes copied from templates so far
    std::uint64_t plainElements_ = 0;   // array elements made without a template so far
    std::uint64_t templateNodeLimit_ = std::numeric_limits<std::uint64_t>::max();
    // Node counts of the templates met, by template.
    std::unordered_map<const Variant*, std::uint64_t> templateSizes_;
};

}  // namespace ostrel
