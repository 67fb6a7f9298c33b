#pragma once

#include <json/value.h>

#include <istream>
#include <string>

#include "vision/base/serializer_cache.h"
#include "vision/base/serializer_stream.h"
#include "vision/base/variant.h"

namespace ostrel {

// Reads one JSON text into a template tree. The whole text is parsed when the stream is made;
// each read fills the template from it, driven by the template's tags (the JSON never reshapes
// it): members and elements the JSON lacks keep their template values, JSON the template has no
// place for is ignored. Blobs are Base64, with or without '=' padding; decoding ends at the
// first character outside the alphabet. Numbers may also be NaN, Infinity and -Infinity (the
// writer's form of values that are not finite); a real beyond the float range reads into a
// float as an infinity only where rounding takes it there (3.4028235e38 is the float maximum).
class JsonInputStream : public DeserializerStream {
public:
    explicit JsonInputStream(std::istream& in);
    // Reads from a text already parsed with parse().
    explicit JsonInputStream(Json::Value parsedRoot);

    // Parses a whole JSON text as this stream does. false when it is not JSON (or nests beyond
    // the reader's limit); `root` is then null.
    static bool parse(const std::string& text, Json::Value& root);
    ~JsonInputStream() override;

    // False when the text did not parse or a read met a JSON value that cannot become the
    // template's type (an object where a number belongs, a number out of range, ...).
    bool good() override;
    // Fills the template. A text that did not parse, or one holding a value that cannot become
    // the template's type, leaves the whole template as it was (and good() false).
    void readObject(Variant& target) override;

    // Fills the template t from j. Throws jsoncpp's Json::LogicError for a value that cannot be
    // converted to the template's type, leaving t partly filled; readObject checks first.
    static void convertFromJson(const Json::Value& j, Variant& t, SerializerCache& cache);

private:
    bool parsed = false;
    Json::Value root;
    bool failed_ = false;
};

}  // namespace ostrel
