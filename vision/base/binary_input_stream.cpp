#include "vision/base/binary_input_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "vision/base/binary_output_stream.h"
#include "vision/base/memory_input_buffer.h"

namespace ostrel {

namespace {

constexpr std::uint32_t kTopBit = 0x80000000u;
// Each array element carries a 4-byte tag and each composite item a 4-byte index, so a count
// can never exceed a quarter of the bytes that follow it.
constexpr std::uint64_t kMinItemBytes = 4;
// When the input's length is unknown, long values are read in chunks of this size, so memory
// grows only with the bytes that actually arrive.
constexpr std::size_t kChunk = 1 << 16;
constexpr std::uint32_t kUnboundedReserve = 1024;
// Replaying passed-over handle payloads may reread bytes; nested replays of nested payloads
// could otherwise make the work grow with the square of the input.
constexpr std::uint64_t kReplayBytesPerInputByte = 16;

bool isKnownTag(std::uint32_t tag) {
    switch (tag) {
        case Variant::Array:
        case Variant::Bool:
        case Variant::Composite:
        case Variant::Double:
        case Variant::Float:
        case Variant::Handle:
        case Variant::Int:
        case Variant::Null:
        case Variant::Blob:
        case Variant::String:
        case Variant::UInt:
            return true;
        default:
            return false;
    }
}

}  // namespace

BinaryInputStream::BinaryInputStream(std::istream& in)
    : in_(in), memory_(dynamic_cast<MemoryInputBuffer*>(in.rdbuf())) {
    // The length of a seekable input bounds every count and size read from it.
    if (in_.fail()) return;
    const std::istream::pos_type start = in_.tellg();
    if (start == std::istream::pos_type(-1)) return;
    in_.seekg(0, std::ios::end);
    const std::istream::pos_type end = in_.fail() ? std::istream::pos_type(-1) : in_.tellg();
    in_.clear();
    in_.seekg(start);
    if (!in_.fail() && end != std::istream::pos_type(-1) && end >= start) {
        sizeKnown_ = true;
        sourceSize_ = static_cast<std::uint64_t>(end - start);
    }
}

BinaryInputStream::~BinaryInputStream() = default;

bool BinaryInputStream::good() { return !malformed_ && !in_.fail(); }

void BinaryInputStream::refuseInput() {
    if (!malformed_) fail();
}

void BinaryInputStream::fail() {
    malformed_ = true;
    in_.setstate(std::ios::failbit);
    endChannel();
}

namespace {

// The nodes a deep template copy makes (Variant::operator<<): arrays with a base template stay
// empty and handles keep only theirs.
std::uint64_t copiedNodes(const Variant& v) {
    std::uint64_t nodes = 1;
    if (v.type() == Variant::Composite) {
        for (const auto& [name, member] : v.asComposite()) nodes += copiedNodes(member);
    } else if (v.type() == Variant::Array && !v.baseTemplate()) {
        for (const Variant& element : v.asArray()) nodes += copiedNodes(element);
    }
    return nodes;
}

}  // namespace

bool BinaryInputStream::chargeTemplateCopy(const std::shared_ptr<Variant>& base) {
    auto [entry, added] = templateSizes_.try_emplace(base.get(), 0);
    if (added) entry->second = copiedNodes(*base);
    templateNodes_ += entry->second;
    if (templateNodes_ + plainElements_ > templateNodeLimit_ ||
        (sizeKnown_ && templateNodes_ > sourceSize_ / kTemplateBytesPerNode + kTemplateNodeAllowance)) {
        fail();
        return false;
    }
    return true;
}

// Elements without a template are bounded by the bytes they take, but a node costs ten times
// the four bytes of its tag: a caller's limit counts them too.
bool BinaryInputStream::chargePlainElement() {
    if (++plainElements_ + templateNodes_ > templateNodeLimit_) {
        fail();
        return false;
    }
    return true;
}

// ---- bytes --------------------------------------------------------------------------------------

std::uint64_t BinaryInputStream::remaining() const {
    if (!replays_.empty()) return replays_.back().held.end - replays_.back().pos;
    if (!sizeKnown_) return std::numeric_limits<std::uint64_t>::max();
    return sourceSize_ - std::min(sourceSize_, sourceConsumed_);
}

bool BinaryInputStream::readBufferedData(char* dst, std::size_t n) {
    if (n == 0) return !malformed_;
    if (malformed_ || n > remaining()) {
        if (!malformed_) fail();
        std::memset(dst, 0, n);
        return false;
    }
    if (!replays_.empty()) {
        Replay& replay = replays_.back();
        std::memcpy(dst, replay.held.bytes->data() + replay.pos, n);
        replay.pos += n;
        // A payload consumed exactly hands reading back to whatever it interrupted.
        if (replay.pos == replay.held.end) replays_.pop_back();
        return true;
    }
    // Straight from the buffer: the values are a few bytes each, and istream::read would build
    // a sentry around every one of them.
    std::size_t got = 0;
    if (memory_ != nullptr && memory_ == in_.rdbuf() && in_.good()) {
        got = memory_->take(dst, n);
    } else if (std::streambuf* source = in_.rdbuf(); source != nullptr && in_.good()) {
        try {
            got = static_cast<std::size_t>(source->sgetn(dst, static_cast<std::streamsize>(n)));
        } catch (...) {
            // As istream::read does with a buffer that throws: the stream goes bad.
            in_.setstate(std::ios::badbit);
        }
    }
    sourceConsumed_ += got;
    if (got != n) {
        in_.setstate(std::ios::eofbit);
        std::memset(dst + got, 0, n - got);
        fail();
        return false;
    }
    return true;
}

bool BinaryInputStream::read8(std::uint8_t& value) {
    return readBufferedData(reinterpret_cast<char*>(&value), 1);
}

bool BinaryInputStream::read32(std::uint32_t& value) {
    unsigned char bytes[4];
    const bool ok = readBufferedData(reinterpret_cast<char*>(bytes), 4);
    value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return ok;
}

bool BinaryInputStream::read64(std::uint64_t& value) {
    std::uint32_t low = 0, high = 0;
    const bool ok = read32(low) && read32(high);
    value = static_cast<std::uint64_t>(high) << 32 | low;
    return ok;
}

// A byte count of a blob, a string or a held payload.
bool BinaryInputStream::readLength(std::uint32_t& length) {
    if (!read32(length)) return false;
    if ((length & kTopBit) != 0 || length > remaining()) {
        fail();
        return false;
    }
    return true;
}

// Long values grow chunk by chunk as their bytes arrive: when the input's length is unknown a
// claimed length proves nothing, and sizing the target to it first would let a few bytes of
// input allocate gigabytes. The whole length is reserved only when the input is known to hold
// it. A failed read keeps nothing: `out` ends empty, its memory released.
template <typename Buffer>
bool BinaryInputStream::readBytes(Buffer& out, std::uint32_t length) {
    out.clear();
    if (sizeKnown_ || !replays_.empty()) out.reserve(length);
    bool ok = true;
    while (ok && out.size() < length) {
        const std::size_t had = out.size();
        out.resize(had + std::min<std::size_t>(kChunk, length - had));
        ok = readBufferedData(reinterpret_cast<char*>(out.data()) + had, out.size() - had);
    }
    if (!ok) Buffer().swap(out);
    return ok && !malformed_;
}

bool BinaryInputStream::skipBytes(std::uint64_t n) {
    if (malformed_) return false;
    if (n > remaining()) {
        fail();
        return false;
    }
    if (!replays_.empty()) {
        Replay& replay = replays_.back();
        replay.pos += n;
        if (replay.pos == replay.held.end) replays_.pop_back();
        return true;
    }
    std::uint64_t left = n;
    while (left > 0) {
        const auto part = static_cast<std::streamsize>(
            std::min<std::uint64_t>(left, std::numeric_limits<std::streamsize>::max()));
        in_.ignore(part);
        const auto got = static_cast<std::uint64_t>(in_.gcount());
        sourceConsumed_ += got;
        left -= got;
        if (got != static_cast<std::uint64_t>(part)) {
            fail();
            return false;
        }
    }
    return true;
}

bool BinaryInputStream::holdBytes(std::uint32_t n, Held& held) {
    if (!replays_.empty()) {
        // Inside a replay the bytes are already in memory: hold a view of them.
        Replay& replay = replays_.back();
        held = Held{replay.held.bytes, replay.pos, replay.pos + n};
        return skipBytes(n);
    }
    auto bytes = std::make_shared<std::string>();
    if (!readBytes(*bytes, n)) return false;
    held = Held{std::move(bytes), 0, n};
    return true;
}

bool BinaryInputStream::beginReplay(const Held& held) {
    const std::uint64_t size = held.end - held.begin;
    const std::uint64_t budget = kReplayBytesPerInputByte * std::max<std::uint64_t>(sourceConsumed_, 1);
    if (replayed_ + size > budget) {
        fail();
        return false;
    }
    replayed_ += size;
    replays_.push_back(Replay{held, held.begin});
    return true;
}

// ---- container headers ------------------------------------------------------------------------

// The size (version 2 and above) and skip flag (version 3 and above) of an array or composite.
// The flag lands in skipFlag_ for the event side.
bool BinaryInputStream::readHeader(std::uint32_t& size) {
    size = 0;
    skipFlag_ = 0;
    if (version_ >= 2 && !read32(size)) return false;
    if (version_ >= 3 && !read8(skipFlag_)) return false;
    if (version_ >= 2 && ((size & kTopBit) != 0 || size < 4 || size > remaining())) {
        fail();
        return false;
    }
    return true;
}

bool BinaryInputStream::readCount(std::uint32_t& count, std::uint32_t size, bool checkSize) {
    if (!read32(count)) return false;
    const bool tooMany = (count & kTopBit) != 0 || count > remaining() / kMinItemBytes ||
                         (checkSize && version_ >= 2 && count > (size - 4) / kMinItemBytes);
    if (tooMany) {
        fail();
        return false;
    }
    return true;
}

// ---- template reading -------------------------------------------------------------------------

void BinaryInputStream::readDict() {
    // Each stored stream carries its own dictionary and its indexes count in it, so a stream
    // holding several objects (written one after the other) starts a new one for each.
    dict_ = BinaryDict();
    version_ = BinaryOutputStream::_version;
    for (;;) {
        std::uint8_t length = 0;
        if (!read8(length) || length == 0) return;
        std::uint8_t tag = 0, entryVersion = 0;
        std::string name;
        if (!read8(tag) || !readBytes(name, length) || !read8(entryVersion)) return;
        dict_.insert(name, static_cast<Variant::Type>(tag));
        version_ = entryVersion;
    }
}

void BinaryInputStream::readObject(Variant& target) {
    readDict();
    if (malformed_) return;
    const bool container = target.type() == Variant::Array || target.type() == Variant::Composite;
    if (container && !dict_.data().empty() && version_ > BinaryOutputStream::_version) {
        fail();
        return;
    }
    readValue(target, Variant::Composite, mode != NoTemplate, 0);
}

void BinaryInputStream::readData(Variant& target, Variant::Type storedTag) {
    readValue(target, storedTag, mode != NoTemplate, 0);
}

void BinaryInputStream::discardData(Variant::Type tag) { discardValue(tag, 0); }

// In template modes the target's tag decides what is read. A target without a shape (a null
// element: an array without base template, or a null Variant held in an array) takes the
// stored one, as everything does when no template is used.
void BinaryInputStream::readValue(Variant& target, Variant::Type storedTag, bool templated,
                                  std::size_t depth) {
    if (malformed_) return;
    if (depth > kMaxDepth) {
        fail();
        return;
    }
    if (templated && target.type() == Variant::Null) templated = false;
    const Variant::Type tag = templated ? target.type() : storedTag;
    if (!templated) {
        switch (tag) {
            case Variant::Array:
            case Variant::Composite:
            case Variant::Handle:
            case Variant::Blob:
                target.setType(tag);
                break;
            default:
                break;
        }
    }
    switch (tag) {
        case Variant::Array:
            readArray(target, templated, depth);
            break;
        case Variant::Composite:
            readComposite(target, templated, depth);
            break;
        case Variant::Handle:
            readHandleValue(target, templated, depth);
            break;
        case Variant::Blob: {
            std::uint32_t length = 0;
            if (!readLength(length) || length == 0) return;  // an empty blob leaves the target
            Variant::Bytes bytes;
            if (readBytes(bytes, length)) target.asBlob() = std::move(bytes);
            break;
        }
        case Variant::String: {
            std::uint32_t length = 0;
            std::string text;
            if (readLength(length) && readBytes(text, length)) target = Variant(text);
            break;
        }
        case Variant::Bool: {
            std::uint8_t value = 0;
            if (read8(value)) target = Variant(value != 0);
            break;
        }
        case Variant::Double: {
            std::uint64_t bits = 0;
            if (read64(bits)) {
                double value;
                std::memcpy(&value, &bits, sizeof value);
                target = Variant(value);
            }
            break;
        }
        case Variant::Float: {
            std::uint32_t bits = 0;
            if (read32(bits)) {
                float value;
                std::memcpy(&value, &bits, sizeof value);
                target = Variant(value);
            }
            break;
        }
        case Variant::Int: {
            std::uint32_t bits = 0;
            if (read32(bits)) target = Variant(static_cast<int>(bits));
            break;
        }
        case Variant::UInt: {
            std::uint32_t value = 0;
            if (read32(value)) target = Variant(static_cast<unsigned int>(value));
            break;
        }
        default:
            break;
    }
}

// A stored handle: the object's index, then its payload as composite items. The payload takes
// the shape of the target's base template when it has a composite one.
void BinaryInputStream::readHandleValue(Variant& target, bool templated, std::size_t depth) {
    std::uint32_t index = 0, size = 0, count = 0;
    if (!read32(index) || !readHeader(size) || !readCount(count, size, true)) return;
    Variant payload;
    if (count == 0) {
        // A reference to an object defined elsewhere stays an empty composite, so that the
        // definition, not a copy of the template's defaults, is what the cache records for the
        // object, wherever the two stand in the stream.
        payload.setType(Variant::Composite);
    } else {
        const std::shared_ptr<Variant> base = templated ? target.baseTemplate() : nullptr;
        const bool shaped = base && base->type() == Variant::Composite;
        if (shaped) {
            if (!chargeTemplateCopy(base)) return;
            payload << *base;
        } else {
            payload.setType(Variant::Composite);
        }
        readCompositeItems(payload, count, shaped, depth + 1);
    }
    auto handle = target.asHandle();
    handle.first = index;
    handle.second.assign(1, std::move(payload));
}

void BinaryInputStream::readArray(Variant& target, bool templated, std::size_t depth) {
    std::uint32_t size = 0, count = 0;
    if (!readHeader(size) || !readCount(count, size, true) || count == 0) return;
    Variant::Elements& elements = target.asArray();
    if (elements.empty()) {
        const std::shared_ptr<Variant> base = templated ? target.baseTemplate() : nullptr;
        // A count is only believed as far as the bytes that are known to follow can hold it.
        const bool bounded = sizeKnown_ || !replays_.empty();
        // Nor beyond the nodes the caller's limit leaves: an element's slot alone costs ten
        // times its four stored bytes.
        const std::uint64_t nodesLeft = templateNodeLimit_ - std::min(templateNodeLimit_, templateNodes_ + plainElements_);
        elements.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(bounded ? count : std::min<std::uint32_t>(count, kUnboundedReserve), nodesLeft)));
        for (std::uint32_t i = 0; i < count && !malformed_; ++i) {
            std::uint32_t tag = Variant::Null;
            if (!read32(tag)) break;
            Variant element;
            if (base) {
                if (!chargeTemplateCopy(base)) break;
                element << *base;
            } else if (!chargePlainElement()) {
                break;
            }
            const auto storedTag = static_cast<Variant::Type>(tag);
            // An element whose stored type differs from the template's shape is consumed and
            // dropped like a mistyped composite member, so the stream stays in step.
            if (base && element.type() != Variant::Null && element.type() != storedTag) {
                discardValue(storedTag, depth + 1);
            } else {
                readValue(element, storedTag, templated && base, depth + 1);
            }
            elements.push_back(std::move(element));
        }
        return;
    }
    const std::size_t held = elements.size();
    for (std::uint32_t j = 0; j < count && !malformed_; ++j) {
        std::uint32_t tag = Variant::Null;
        if (!read32(tag)) break;
        const auto storedTag = static_cast<Variant::Type>(tag);
        if (j < held && (!templated || elements[j].type() == Variant::Null ||
                         elements[j].type() == storedTag)) {
            readValue(elements[j], storedTag, templated, depth + 1);
        } else {
            discardValue(storedTag, depth + 1);
        }
    }
}

void BinaryInputStream::readComposite(Variant& target, bool templated, std::size_t depth) {
    std::uint32_t size = 0, count = 0;
    if (readHeader(size) && readCount(count, size, true)) readCompositeItems(target, count, templated, depth);
}

void BinaryInputStream::readCompositeItems(Variant& target, std::uint32_t count, bool templated,
                                          std::size_t depth) {
    if (depth > kMaxDepth) {
        fail();
        return;
    }
    Variant::Members& members = target.asComposite();
    for (std::uint32_t i = 0; i < count && !malformed_; ++i) {
        std::uint32_t index = 0;
        if (!read32(index)) break;
        BinaryDict::Entry entry;
        if (!dict_.lookUpIndex(static_cast<int>(index), entry)) {
            // The value's type is unknown, so nothing after it can be found.
            fail();
            break;
        }
        const auto found = members.find(entry.first);
        if (found != members.end() && found->second.type() == entry.second) {
            readValue(found->second, entry.second, templated, depth + 1);
        } else if (!templated) {
            readValue(members[entry.first], entry.second, false, depth + 1);
        } else {
            discardValue(entry.second, depth + 1);
        }
    }
}

void BinaryInputStream::discardValue(Variant::Type tag, std::size_t depth) {
    if (malformed_) return;
    if (depth > kMaxDepth) {
        fail();
        return;
    }
    switch (tag) {
        case Variant::Array:
        case Variant::Composite: {
            std::uint32_t size = 0, count = 0;
            if (!readHeader(size)) return;
            if (version_ >= 3 && skipFlag_ != 0) {
                skipBytes(size);
                return;
            }
            if (!readCount(count, size, true)) return;
            for (std::uint32_t i = 0; i < count && !malformed_; ++i) {
                std::uint32_t item = 0;
                if (!read32(item)) return;
                if (tag == Variant::Array) {
                    discardValue(static_cast<Variant::Type>(item), depth + 1);
                } else {
                    BinaryDict::Entry entry;
                    if (!dict_.lookUpIndex(static_cast<int>(item), entry)) {
                        fail();
                        return;
                    }
                    discardValue(entry.second, depth + 1);
                }
            }
            break;
        }
        case Variant::Handle: {
            std::uint32_t index = 0;
            if (read32(index)) discardValue(Variant::Composite, depth + 1);
            break;
        }
        case Variant::Blob:
        case Variant::String: {
            std::uint32_t length = 0;
            if (readLength(length)) skipBytes(length);
            break;
        }
        case Variant::Bool:
            skipBytes(1);
            break;
        case Variant::Double:
            skipBytes(8);
            break;
        case Variant::Float:
        case Variant::Int:
        case Variant::UInt:
            skipBytes(4);
            break;
        default:
            break;
    }
}

// ---- event side -------------------------------------------------------------------------------

void BinaryInputStream::startRead() {
    readDict();
    if (!malformed_ && !dict_.data().empty() && version_ > BinaryOutputStream::_version) fail();
}

bool BinaryInputStream::isSkipEnabled() { return version_ > 2; }

void BinaryInputStream::pushContainerState(Variant::Type type) {
    skipFlag_ = 0;
    containerSize_ = 0;
    std::vector<OpenElement>& open = openElements();
    // Every Start gets its element, also when the input has ended, so each is closed by one End.
    if (malformed_ || open.size() >= kMaxDepth || !isKnownTag(type)) {
        if (!malformed_) fail();
        pushElement(type, 0);
        return;
    }
    std::int32_t items = 1;
    if (type == Variant::Array || type == Variant::Composite) {
        const bool handlePayload = !open.empty() && open.back().type == Variant::Handle;
        std::uint32_t size = 0, count = 0;
        if (readHeader(size) && readCount(count, size, true)) {
            containerSize_ = size;
            // The empty payload of a reference whose definition was passed over while skipping:
            // the stored definition is read in its place.
            if (count == 0 && handlePayload) {
                const auto held = rawHandles_.find(lastUnsigned_);
                if (held != rawHandles_.end()) {
                    const Held bytes = held->second;
                    rawHandles_.erase(held);
                    if (!beginReplay(bytes) || !readCount(count, 0, false)) count = 0;
                }
            }
        }
        items = malformed_ ? 0 : static_cast<std::int32_t>(count);
    } else if (type == Variant::Handle) {
        items = 2;
    }
    pushElement(type, items);
}

DeserializerChannel::Event BinaryInputStream::startCompositePart() {
    std::uint32_t index = 0;
    BinaryDict::Entry entry;
    if (read32(index) && dict_.lookUpIndex(static_cast<int>(index), entry))
        return startNamedElement(entry.second, entry.first);
    // The value's type is unknown, so nothing after it can be found.
    if (!malformed_) fail();
    return Event::primitiveValue<unsigned char>(1);
}

DeserializerChannel::Event BinaryInputStream::startArrayPart() {
    std::uint32_t tag = Variant::Null;
    if (!read32(tag)) tag = Variant::Null;
    return startElement(static_cast<Variant::Type>(tag));
}

DeserializerChannel::Event BinaryInputStream::readHandle() {
    if (openElements().back().itemsLeft > 0) return startElement(Variant::UInt);
    return startElement(Variant::Composite);
}

DeserializerChannel::Event BinaryInputStream::readBlob() {
    std::uint32_t length = 0;
    Variant blob;
    blob.setType(Variant::Blob);
    if (readLength(length) && !Variant::isTransient(cache)) {
        readBytes(blob.asBlob(), length);
    } else {
        skipBytes(length);
    }
    return Event::objectValue(std::move(blob));
}

DeserializerChannel::Event BinaryInputStream::readPrimitive(Variant::Type type) {
    switch (type) {
        case Variant::Bool: {
            std::uint8_t value = 0;
            read8(value);
            return Event::primitiveValue<unsigned char>(value != 0 ? 1 : 0);
        }
        case Variant::Double: {
            std::uint64_t bits = 0;
            read64(bits);
            return Event::primitiveValue(bits);
        }
        case Variant::Float:
        case Variant::Int: {
            std::uint32_t bits = 0;
            read32(bits);
            return Event::primitiveValue(bits);
        }
        case Variant::UInt: {
            std::uint32_t value = 0;
            read32(value);
            lastUnsigned_ = value;
            return Event::primitiveValue(value);
        }
        case Variant::String: {
            std::uint32_t length = 0;
            std::string text;
            if (readLength(length)) readBytes(text, length);
            return Event::objectValue(Variant(text));
        }
        default:
            return Event::primitiveValue<unsigned char>(0);
    }
}

const DeserializerChannel::Event& BinaryInputStream::skip() {
    if (!channelEnded() && skipFlag_ != 0) {
        // The count is read already; the rest of the container is its items.
        skipBytes(containerSize_ - 4);
        openElements().back().itemsLeft = 0;
        return getEvent();
    }
    return gatherRawHandles();
}

// Walks the element whose Start was just delivered up to its End, keeping the payload of every
// handle in it (its definition may be needed where the object is referenced next).
const DeserializerChannel::Event& BinaryInputStream::gatherRawHandles() {
    std::vector<OpenElement>& open = openElements();
    const std::size_t level = open.size();
    if (!channelEnded() && open.back().type == Variant::Handle) {
        std::uint32_t index = 0, size = 0;
        std::uint8_t flag = 0;
        if (read32(index) && read32(size) && read8(flag)) {
            if ((size & kTopBit) != 0 || size < 4 || size > remaining()) {
                fail();
            } else if (size > 4) {
                Held held;
                if (holdBytes(size, held)) rawHandles_[index] = std::move(held);
            } else {
                skipBytes(size);
            }
        }
        openElements().back().itemsLeft = 0;
        return getEvent();
    }
    while (!channelEnded() && openElements().size() == level && openElements().back().itemsLeft > 0) {
        if (getEvent().kind() == Event::Start) gatherRawHandles();
    }
    return getEvent();
}

}  // namespace ostrel
