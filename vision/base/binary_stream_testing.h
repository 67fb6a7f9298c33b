#pragma once

// Helpers of the binary stream tests: byte strings built by hand, and writing trees or records
// into memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>

#include "vision/base/binary_output_stream.h"
#include "vision/base/serializable.h"

namespace ostrel::testing {

// Little-endian bytes, written the way a test states them.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::string start) : text_(std::move(start)) {}
    Bytes& u8(int value) {
        text_.push_back(static_cast<char>(value));
        return *this;
    }
    Bytes& u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) text_.push_back(static_cast<char>(value >> (8 * i)));
        return *this;
    }
    Bytes& text(const std::string& value) {
        text_ += value;
        return *this;
    }
    // A dictionary entry of the current version.
    Bytes& entry(const std::string& name, char tag) { return u8(static_cast<int>(name.size())).u8(tag).text(name).u8(3); }
    Bytes& bytes(const std::string& more) {
        text_ += more;
        return *this;
    }
    const std::string& str() const { return text_; }
    operator std::string() const { return text_; }

private:
    std::string text_;
};

// Trees built by hand.
inline Variant composite(Variant::Members members) { return Variant(std::move(members)); }

inline Variant array(Variant::Elements elements) {
    Variant v;
    v.setType(Variant::Array);
    v.asArray() = std::move(elements);
    return v;
}

inline Variant handle(unsigned int index, Variant payload) {
    Variant v;
    v.setType(Variant::Handle);
    v.asHandle().first = index;
    v.asHandle().second.push_back(std::move(payload));
    return v;
}

inline Variant blob(Variant::Bytes bytes) {
    Variant v;
    v.setType(Variant::Blob);
    v.asBlob() = std::move(bytes);
    return v;
}

inline std::string writeBinary(Variant tree) {
    std::ostringstream out;
    BinaryOutputStream stream(out);
    stream << tree;
    return out.str();
}

inline std::string writeBinary(const Serializable& record) {
    std::ostringstream out;
    BinaryOutputStream stream(out);
    stream << record;
    return out.str();
}

inline std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
        text += ' ';
    }
    return text;
}

// Compares two descriptions and shows where they first differ.
inline ::testing::AssertionResult sameDescription(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    const std::size_t from = at > 120 ? at - 120 : 0;
    return ::testing::AssertionFailure() << "differ at " << at << "\n  actual:   ..."
                                         << actual.substr(from, 200) << "\n  expected: ..."
                                         << expected.substr(from, 200);
}

}  // namespace ostrel::testing
