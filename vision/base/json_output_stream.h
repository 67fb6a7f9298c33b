#pragma once

#include <json/value.h>

#include <ostream>
#include <string>
#include <vector>

#include "vision/base/serializer_cache.h"
#include "vision/base/serializer_stream.h"
#include "vision/base/variant.h"

namespace ostrel {

// Writes one Variant tree as one compact JSON text followed by "\n". Composites become objects,
// arrays arrays, handles [index, payload], blobs Base64 strings without '=' padding, null and
// unknown tags null. Numbers that are not finite are written as NaN, Infinity and -Infinity,
// which JsonInputStream reads back as the same values (plain JSON has no form for them: null
// would read back as 0, and an overflowing literal is refused).
class JsonOutputStream : public SerializerStream {
public:
    explicit JsonOutputStream(std::ostream& out);
    ~JsonOutputStream() override;

    void writeObject(Variant& tree) override;
    static Json::Value convertToJson(Variant& v, SerializerCache& cache);

    // Base64 of the standard alphabet without trailing '=' (a last group of one byte gives two
    // characters, of two bytes three).
    static std::string encodeBase64(const std::vector<unsigned char>& bytes);

private:
    std::ostream& out_;
};

}  // namespace ostrel
