#include "vision/base/binary_output_stream.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ostrel {

const unsigned char BinaryOutputStream::_version = 3;

namespace {

// Size and skip flag of one array or composite.
struct ContainerHeader {
    std::uint32_t size = 0;  // bytes after the flag byte: the count and the items
    bool flag = false;
};

const Variant& handlePayload(const Variant& handle) {
    // A reader always expects a composite here; a handle without one (never made by the
    // converters) is written as a reference.
    static const Variant kEmptyComposite{Variant::Members{}};
    const auto& payloads = handle.asHandle().second;
    return !payloads.empty() && payloads.front().type() == Variant::Composite ? payloads.front()
                                                                               : kEmptyComposite;
}

bool isContainer(Variant::Type type) {
    return type == Variant::Array || type == Variant::Composite || type == Variant::Handle;
}

// The payload size of a value that is not a container (0 for Null and unknown tags).
std::uint64_t primitiveSize(const Variant& v) {
    switch (v.type()) {
        case Variant::Bool:
            return 1;
        case Variant::Double:
            return 8;
        case Variant::Float:
        case Variant::Int:
        case Variant::UInt:
            return 4;
        case Variant::Blob:
        case Variant::String:
            return 4 + v.asBlob().size();
        default:
            return 0;
    }
}

// First pass: the byte count of v's payload, and the header of every container in the order the
// second pass meets them. `flag` follows the same rules as when writing: a container's flag is
// the AND of its items' flags, and a handle payload with members clears it. With a dictionary,
// the same walk fills it as BinaryOutputStream::parseStructure does, so a tree is walked once
// before it is written.
std::uint64_t measure(const Variant& v, bool& flag, std::vector<ContainerHeader>& headers,
                      BinaryDict* dict = nullptr) {
    switch (v.type()) {
        case Variant::Array:
        case Variant::Composite: {
            const std::size_t slot = headers.size();
            headers.emplace_back();
            std::uint64_t size = 4;  // the count
            const bool startFlag = flag;
            const auto item = [&](const Variant& child) {
                // A value that is no container leaves the flag as it is.
                if (!isContainer(child.type())) {
                    size += 4 + primitiveSize(child);  // tag or dictionary index first
                    return;
                }
                bool childFlag = startFlag;
                size += 4 + measure(child, childFlag, headers, dict);
                flag = flag && childFlag;
            };
            if (v.type() == Variant::Array) {
                for (const Variant& element : v.asArray()) item(element);
            } else {
                for (const auto& [name, member] : v.asComposite()) {
                    if (dict != nullptr) dict->insert(name, member.type());
                    item(member);
                }
            }
            headers[slot] = ContainerHeader{static_cast<std::uint32_t>(size), flag};
            return 5 + size;
        }
        case Variant::Handle: {
            const Variant& payload = handlePayload(v);
            // A payload that is no composite is written as an empty one, yet its names are
            // still listed.
            const auto& payloads = v.asHandle().second;
            if (dict != nullptr && (payloads.empty() || &payloads.front() != &payload)) {
                BinaryOutputStream::parseStructure(v, *dict);
            }
            if (!payload.asComposite().empty()) flag = false;
            return 4 + measure(payload, flag, headers, dict);
        }
        default:
            return primitiveSize(v);
    }
}

// Second pass: small values are gathered in a buffer, long blobs and strings go to the output
// straight from the tree, so a stream never holds a copy of the tree's bulk data.
class Emitter {
public:
    Emitter(std::ostream& out, const BinaryDict& dict, const std::vector<ContainerHeader>& headers)
        : out_(out), dict_(dict), headers_(headers) {}
    ~Emitter() { flush(); }

    void value(const Variant& v) {
        switch (v.type()) {
            case Variant::Array: {
                header(v.asArray().size());
                for (const Variant& element : v.asArray()) {
                    if (!smallPrimitive(element)) {
                        u32(element.type());
                        value(element);
                    }
                }
                break;
            }
            case Variant::Composite: {
                header(v.asComposite().size());
                for (const auto& [name, member] : v.asComposite()) {
                    u32(static_cast<std::uint32_t>(dict_.lookUpNameAndType(name, member.type())));
                    value(member);
                }
                break;
            }
            case Variant::Handle:
                u32(v.asHandle().first);
                value(handlePayload(v));
                break;
            case Variant::Bool:
                u8(v.as<bool>() ? 1 : 0);
                break;
            case Variant::Double: {
                const double d = v.as<double>();
                std::uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                u32(static_cast<std::uint32_t>(bits));
                u32(static_cast<std::uint32_t>(bits >> 32));
                break;
            }
            case Variant::Float: {
                const float f = v.as<float>();
                std::uint32_t bits;
                std::memcpy(&bits, &f, sizeof bits);
                u32(bits);
                break;
            }
            case Variant::Int:
                u32(static_cast<std::uint32_t>(v.as<int>()));
                break;
            case Variant::UInt:
                u32(v.as<unsigned int>());
                break;
            case Variant::Blob:
            case Variant::String: {
                const Variant::Bytes& bytes = v.asBlob();
                u32(static_cast<std::uint32_t>(bytes.size()));
                raw(bytes.data(), bytes.size());
                break;
            }
            default:
                break;
        }
    }

private:
    static constexpr std::size_t kBuffer = 64 * 1024;

    // Writes an array element of a fixed-size type (tag, then value) with one append; false
    // for any other element, which the caller writes.
    bool smallPrimitive(const Variant& v) {
        char bytes[12];
        std::size_t n = 0;
        const auto put32 = [&](std::uint32_t value) {
            for (int i = 0; i < 4; ++i) bytes[n++] = static_cast<char>(value >> (8 * i));
        };
        put32(v.type());
        switch (v.type()) {
            case Variant::Bool:
                bytes[n++] = v.as<bool>() ? 1 : 0;
                break;
            case Variant::Float: {
                const float f = v.as<float>();
                std::uint32_t bits;
                std::memcpy(&bits, &f, sizeof bits);
                put32(bits);
                break;
            }
            case Variant::Int:
                put32(static_cast<std::uint32_t>(v.as<int>()));
                break;
            case Variant::UInt:
                put32(v.as<unsigned int>());
                break;
            case Variant::Double: {
                const double d = v.as<double>();
                std::uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                put32(static_cast<std::uint32_t>(bits));
                put32(static_cast<std::uint32_t>(bits >> 32));
                break;
            }
            default:
                return false;
        }
        buffer_.append(bytes, n);
        if (buffer_.size() >= kBuffer) flush();
        return true;
    }

    void header(std::size_t count) {
        const ContainerHeader& h = headers_[next_++];
        u32(h.size);
        u8(h.flag ? 1 : 0);
        u32(static_cast<std::uint32_t>(count));
    }
    void u8(std::uint8_t value) {
        buffer_.push_back(static_cast<char>(value));
        if (buffer_.size() >= kBuffer) flush();
    }
    void u32(std::uint32_t value) {
        const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                               static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
        buffer_.append(bytes, 4);
        if (buffer_.size() >= kBuffer) flush();
    }
    void raw(const unsigned char* data, std::size_t n) {
        if (n < kBuffer) {
            buffer_.append(reinterpret_cast<const char*>(data), n);
            if (buffer_.size() >= kBuffer) flush();
            return;
        }
        flush();
        out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    }
    void flush() {
        if (buffer_.empty()) return;
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }

    std::ostream& out_;
    const BinaryDict& dict_;
    const std::vector<ContainerHeader>& headers_;
    std::size_t next_ = 0;
    std::string buffer_;
};

void appendU8(std::string& out, std::uint8_t value) { out.push_back(static_cast<char>(value)); }

}  // namespace

BinaryOutputStream::BinaryOutputStream(std::ostream& out) : out_(out) {}

BinaryOutputStream::~BinaryOutputStream() = default;

void BinaryOutputStream::parseStructure(const Variant& tree, BinaryDict& dict) {
    const Variant* v = &tree;
    while (v->type() == Variant::Handle) {
        const auto& payloads = v->asHandle().second;
        if (payloads.empty()) return;
        v = &payloads.front();
    }
    // Only containers hold further names.
    if (v->type() == Variant::Array) {
        for (const Variant& element : v->asArray())
            if (isContainer(element.type())) parseStructure(element, dict);
    } else if (v->type() == Variant::Composite) {
        for (const auto& [name, member] : v->asComposite()) {
            dict.insert(name, member.type());
            if (isContainer(member.type())) parseStructure(member, dict);
        }
    }
}

void BinaryOutputStream::writeDict(const BinaryDict& dict) {
    std::string bytes;
    for (const auto& [name, type] : dict.data()) {
        appendU8(bytes, static_cast<std::uint8_t>(name.size()));
        appendU8(bytes, static_cast<std::uint8_t>(type));
        bytes += name;
        appendU8(bytes, _version);
    }
    appendU8(bytes, 0);
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void BinaryOutputStream::writeData(Variant& v, std::ostream& out, const BinaryDict& dict, bool& flag) {
    // Container sizes precede their items, so they are measured before anything is written.
    std::vector<ContainerHeader> headers;
    measure(v, flag, headers);
    Emitter(out, dict, headers).value(v);
}

void BinaryOutputStream::writeObject(Variant& tree) {
    BinaryDict dict;
    std::vector<ContainerHeader> headers;
    bool flag = true;
    measure(tree, flag, headers, &dict);
    for (const auto& entry : dict.data()) {
        // A zero length would end the dictionary and a longer name would be cut: either makes
        // a stream that reads back as something else.
        if (entry.first.empty() || entry.first.size() > 255) {
            out_.setstate(std::ios::failbit);
            return;
        }
    }
    writeDict(dict);
    Emitter(out_, dict, headers).value(tree);
}

}  // namespace ostrel
