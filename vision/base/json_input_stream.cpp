#include "vision/base/json_input_stream.h"

#include <json/reader.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "sdk/foundation/base64.h"

namespace ostrel {

namespace {

// An empty payload refers to an object defined elsewhere in the text.
bool isBackReference(const Json::Value& payload) {
    return payload.isNull() || (payload.isObject() && payload.empty());
}

// Walks j against the template exactly as convertFromJson does and makes the same jsoncpp
// conversions, without changing anything: whatever would throw there throws here first.
void checkConvertible(const Json::Value& j, const Variant& t) {
    switch (t.type()) {
        case Variant::Array: {
            if (!j.isArray() || j.empty()) return;
            const Variant::Elements& elements = t.asArray();
            if (elements.empty()) {
                const std::shared_ptr<Variant> base = t.baseTemplate();
                if (!base) return;
                for (Json::ArrayIndex k = 0; k < j.size(); ++k) checkConvertible(j[k], *base);
            } else {
                for (Json::ArrayIndex k = 0; k < j.size() && k < elements.size(); ++k)
                    checkConvertible(j[k], elements[k]);
            }
            return;
        }
        case Variant::Composite:
            if (j.isNull()) return;
            for (const auto& [name, member] : t.asComposite())
                if (j.isMember(name)) checkConvertible(j[name], member);
            return;
        case Variant::Handle: {
            if (!j.isArray() || j.size() != 2) return;
            j[0].asUInt();
            const std::shared_ptr<Variant> base = t.baseTemplate();
            if (base && !isBackReference(j[1])) checkConvertible(j[1], *base);
            return;
        }
        case Variant::Bool:
            j.asBool();
            return;
        case Variant::Double:
        case Variant::Float:
            j.asDouble();
            return;
        case Variant::Int:
            j.asInt();
            return;
        case Variant::UInt:
            j.asUInt();
            return;
        case Variant::Blob:
        case Variant::String:
            j.asString();
            return;
        default:
            return;
    }
}

// The nearest float, as the conversion rounds within the float range: a double above the
// largest float but below the midpoint to the next power of two (0x1.ffffffp127, where rounding
// to even goes up) is the largest float; from that midpoint on, an infinity. The conversion
// itself is undefined outside the range, so the rounding is written out there.
float narrowToFloat(double value) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    constexpr double kRoundsToInfinity = 0x1.ffffffp127;
    if (std::isfinite(value) && std::fabs(value) > kLargest) {
        const float magnitude =
            std::fabs(value) < kRoundsToInfinity ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
        return value > 0 ? magnitude : -magnitude;
    }
    return static_cast<float>(value);
}

}  // namespace

bool JsonInputStream::parse(const std::string& text, Json::Value& root) {
    // jsoncpp's default reading (comments allowed and dropped, any root), with the writer's
    // special floats.
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowSpecialFloats"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
    } catch (const Json::Exception&) {
        // Nesting beyond the reader's limit ends in an exception; such text does not parse.
        parsed = false;
    }
    if (!parsed) root = Json::Value();
    return parsed;
}

JsonInputStream::JsonInputStream(std::istream& in) {
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    parsed = parse(text, root);
}

JsonInputStream::JsonInputStream(Json::Value parsedRoot) : parsed(true), root(std::move(parsedRoot)) {}

JsonInputStream::~JsonInputStream() = default;

bool JsonInputStream::good() { return parsed && !failed_; }

void JsonInputStream::readObject(Variant& target) {
    if (!good()) return;
    try {
        checkConvertible(root, target);
    } catch (const Json::Exception&) {
        failed_ = true;
        return;
    }
    convertFromJson(root, target, cache);
}

void JsonInputStream::convertFromJson(const Json::Value& j, Variant& t, SerializerCache& cache) {
    switch (t.type()) {
        case Variant::Array: {
            if (!j.isArray() || j.empty()) return;
            Variant::Elements& elements = t.asArray();
            if (elements.empty()) {
                // Without a base template an element has no shape to be read into.
                const std::shared_ptr<Variant> base = t.baseTemplate();
                if (!base) return;
                elements.reserve(j.size());
                for (Json::ArrayIndex k = 0; k < j.size(); ++k) {
                    Variant element;
                    element << *base;
                    convertFromJson(j[k], element, cache);
                    elements.push_back(std::move(element));
                }
            } else {
                for (Json::ArrayIndex k = 0; k < j.size() && k < elements.size(); ++k)
                    convertFromJson(j[k], elements[k], cache);
            }
            return;
        }
        case Variant::Composite:
            if (j.isNull()) return;
            for (auto& [name, member] : t.asComposite())
                if (j.isMember(name)) convertFromJson(j[name], member, cache);
            return;
        case Variant::Handle: {
            if (!j.isArray() || j.size() != 2) return;
            const unsigned int index = j[0].asUInt();
            Variant payload;
            if (isBackReference(j[1])) {
                // Stays an empty composite, so that the cache records the object's definition,
                // not a copy of the template's defaults, wherever the two stand in the text.
                payload.setType(Variant::Composite);
            } else {
                if (const std::shared_ptr<Variant> base = t.baseTemplate()) payload << *base;
                convertFromJson(j[1], payload, cache);
            }
            auto [handleIndex, payloads] = t.asHandle();
            handleIndex = index;
            payloads.assign(1, std::move(payload));
            return;
        }
        case Variant::Bool:
            t = Variant(j.asBool());
            return;
        case Variant::Double:
            t = Variant(j.asDouble());
            return;
        case Variant::Float:
            t = Variant(narrowToFloat(j.asDouble()));
            return;
        case Variant::Int:
            t = Variant(j.asInt());
            return;
        case Variant::UInt:
            t = Variant(j.asUInt());
            return;
        case Variant::String:
            t = Variant(j.asString());
            return;
        case Variant::Blob: {
            const std::string text = j.asString();
            std::vector<unsigned char> bytes(text.begin(), text.end());
            norvaso::common_code::Base64::decode(bytes);
            Variant::Bytes& blob = t.asBlob();
            blob.insert(blob.end(), bytes.begin(), bytes.end());
            return;
        }
        default:
            return;
    }
}

}  // namespace ostrel
