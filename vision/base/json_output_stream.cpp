#include "vision/base/json_output_stream.h"

#include <json/writer.h>

namespace ostrel {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

JsonOutputStream::JsonOutputStream(std::ostream& out) : out_(out) {}

JsonOutputStream::~JsonOutputStream() = default;

std::string JsonOutputStream::encodeBase64(const std::vector<unsigned char>& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned group = unsigned{bytes[i]} << 16 | unsigned{bytes[i + 1]} << 8 | bytes[i + 2];
        text += kAlphabet[group >> 18];
        text += kAlphabet[(group >> 12) & 63];
        text += kAlphabet[(group >> 6) & 63];
        text += kAlphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        const unsigned group = unsigned{bytes[i]} << 16 | (rest == 2 ? unsigned{bytes[i + 1]} << 8 : 0u);
        text += kAlphabet[group >> 18];
        text += kAlphabet[(group >> 12) & 63];
        if (rest == 2) text += kAlphabet[(group >> 6) & 63];
    }
    return text;
}

Json::Value JsonOutputStream::convertToJson(Variant& v, SerializerCache& cache) {
    switch (v.type()) {
        case Variant::Array: {
            Json::Value array(Json::arrayValue);
            for (Variant& element : v.asArray()) array.append(convertToJson(element, cache));
            return array;
        }
        case Variant::Bool:
            return Json::Value(v.as<bool>());
        case Variant::Composite: {
            Json::Value object(Json::objectValue);
            for (auto& [name, member] : v.asComposite()) object[name] = convertToJson(member, cache);
            return object;
        }
        case Variant::Double:
            return Json::Value(v.as<double>());
        case Variant::Float:
            return Json::Value(static_cast<double>(v.as<float>()));
        case Variant::Handle: {
            auto [index, payloads] = v.asHandle();
            Json::Value pair(Json::arrayValue);
            pair.append(Json::Value(index));
            pair.append(payloads.empty() ? Json::Value() : convertToJson(payloads.front(), cache));
            return pair;
        }
        case Variant::Int:
            return Json::Value(v.as<int>());
        case Variant::Blob:
            return Json::Value(encodeBase64(v.asBlob()));
        case Variant::String:
            return Json::Value(v.as<std::string>());
        case Variant::UInt:
            return Json::Value(v.as<unsigned int>());
        default:
            return Json::Value();
    }
}

void JsonOutputStream::writeObject(Variant& tree) {
    const Json::Value value = convertToJson(tree, cache);
    // The compact form of jsoncpp's fast writer, but with its special floats.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["useSpecialFloats"] = true;
    out_ << Json::writeString(builder, value) << '\n';
}

}  // namespace ostrel
