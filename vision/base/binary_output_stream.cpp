#include "vision/base/binary_output_stream.h"

#include <cstdint>
#include <cstring>

namespace ostrel {

const unsigned char BinaryOutputStream::_version = 3;

namespace {

void appendU8(std::string& out, std::uint8_t value) { out.push_back(static_cast<char>(value)); }

void appendU32(std::string& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    out.append(bytes, 4);
}

void appendU64(std::string& out, std::uint64_t value) {
    appendU32(out, static_cast<std::uint32_t>(value));
    appendU32(out, static_cast<std::uint32_t>(value >> 32));
}

void patchU32(std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

void appendBytes(std::string& out, const Variant::Bytes& bytes) {
    appendU32(out, static_cast<std::uint32_t>(bytes.size()));
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Containers are written in place with room for their header, which is filled in once the
// items are written; the bytes equal those of assembling each container in a buffer of its own.
class ContainerHeader {
public:
    explicit ContainerHeader(std::string& out) : out_(out), at_(out.size()) {
        out_.append(5, '\0');  // u32 size, u8 skip flag
    }
    void close(bool flag) {
        patchU32(out_, at_, static_cast<std::uint32_t>(out_.size() - at_ - 5));
        out_[at_ + 4] = flag ? 1 : 0;
    }

private:
    std::string& out_;
    std::size_t at_;
};

void appendValue(const Variant& v, std::string& out, const BinaryDict& dict, bool& flag) {
    switch (v.type()) {
        case Variant::Array: {
            ContainerHeader header(out);
            const Variant::Elements& elements = v.asArray();
            appendU32(out, static_cast<std::uint32_t>(elements.size()));
            const bool startFlag = flag;
            for (const Variant& element : elements) {
                appendU32(out, element.type());
                bool child = startFlag;
                appendValue(element, out, dict, child);
                flag = flag && child;
            }
            header.close(flag);
            break;
        }
        case Variant::Composite: {
            ContainerHeader header(out);
            const Variant::Members& members = v.asComposite();
            appendU32(out, static_cast<std::uint32_t>(members.size()));
            const bool startFlag = flag;
            for (const auto& [name, member] : members) {
                appendU32(out, static_cast<std::uint32_t>(dict.lookUpNameAndType(name, member.type())));
                bool child = startFlag;
                appendValue(member, out, dict, child);
                flag = flag && child;
            }
            header.close(flag);
            break;
        }
        case Variant::Handle: {
            const auto [index, payloads] = v.asHandle();
            appendU32(out, index);
            // A reader always expects a composite here; a handle without one (never made by
            // the converters) is written as a reference.
            static const Variant kEmptyComposite{Variant::Members{}};
            const Variant& payload = !payloads.empty() && payloads.front().type() == Variant::Composite
                                         ? payloads.front()
                                         : kEmptyComposite;
            if (!payload.asComposite().empty()) flag = false;
            appendValue(payload, out, dict, flag);
            break;
        }
        case Variant::Bool:
            appendU8(out, v.as<bool>() ? 1 : 0);
            break;
        case Variant::Double: {
            const double value = v.as<double>();
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            appendU64(out, bits);
            break;
        }
        case Variant::Float: {
            const float value = v.as<float>();
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            appendU32(out, bits);
            break;
        }
        case Variant::Int:
            appendU32(out, static_cast<std::uint32_t>(v.as<int>()));
            break;
        case Variant::UInt:
            appendU32(out, v.as<unsigned int>());
            break;
        case Variant::Blob:
        case Variant::String:
            appendBytes(out, v.asBlob());
            break;
        default:
            break;
    }
}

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
    if (v->type() == Variant::Array) {
        for (const Variant& element : v->asArray()) parseStructure(element, dict);
    } else if (v->type() == Variant::Composite) {
        for (const auto& [name, member] : v->asComposite()) {
            dict.insert(name, member.type());
            parseStructure(member, dict);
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
    std::string bytes;
    appendValue(v, bytes, dict, flag);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void BinaryOutputStream::writeObject(Variant& tree) {
    BinaryDict dict;
    parseStructure(tree, dict);
    for (const auto& entry : dict.data()) {
        // A zero length would end the dictionary and a longer name would be cut: either makes
        // a stream that reads back as something else.
        if (entry.first.empty() || entry.first.size() > 255) {
            out_.setstate(std::ios::failbit);
            return;
        }
    }
    writeDict(dict);
    bool flag = true;
    writeData(tree, out_, dict, flag);
}

}  // namespace ostrel
