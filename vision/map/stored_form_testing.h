#pragma once

// Helpers of the map record tests: a record written in each stored form and read back.

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "testsupport/temp_dir.h"
#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/json_input_stream.h"
#include "vision/base/json_output_stream.h"
#include "vision/base/serializable.h"
#include "vision/base/zip_bin_input_stream.h"
#include "vision/base/zip_bin_output_stream.h"

namespace ostrel::testing {

// Two records of one kind stored side by side, as a map holds one record in a list and in a
// relationship: the shape that shows a shared record written once and linked again on reading.
template <typename Record>
struct RecordPair : Serializable {
    Record first, second;

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override {
        if (name == "first") return makeEventAdapter(first, cache);
        if (name == "second") return makeEventAdapter(second, cache);
        return nullptr;
    }
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override {
        storeMember(members, "first", first, cache);
        storeMember(members, "second", second, cache);
    }
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override {
        loadMember(members, "first", first, cache);
        loadMember(members, "second", second, cache);
    }
};

enum class StoredForm { BinaryTemplate, BinaryEvents, Zip, Json };
inline constexpr StoredForm kStoredForms[] = {StoredForm::BinaryTemplate, StoredForm::BinaryEvents,
                                              StoredForm::Zip, StoredForm::Json};

inline const char* nameOf(StoredForm form) {
    switch (form) {
        case StoredForm::BinaryTemplate: return "binary stream, template reading";
        case StoredForm::BinaryEvents: return "binary stream, streamed reading";
        case StoredForm::Zip: return "zip stream";
        default: return "JSON stream";
    }
}

inline std::string binaryBytes(const Serializable& record) {
    std::ostringstream out;
    BinaryOutputStream stream(out);
    stream << record;
    return out.str();
}

// Writes `record` in the form and reads it into `target` (each form with a cache of its own);
// true when writing and reading succeeded.
inline bool storeAndLoad(StoredForm form, const Serializable& record, Serializable& target) {
    switch (form) {
        case StoredForm::BinaryTemplate:
        case StoredForm::BinaryEvents: {
            std::istringstream in(binaryBytes(record));
            BinaryInputStream stream(in);
            if (form == StoredForm::BinaryTemplate) stream >> target;
            else target << stream;
            return stream.good();
        }
        case StoredForm::Zip: {
            norvaso::testing::TempDir dir;
            const std::string path = (dir / "record.zip").string();
            ZipBinOutputStream out(path);
            out << record;
            if (out.hasFailed()) return false;
            ZipBinInputStream in(path);
            in >> target;
            return in.good();
        }
        default: {
            std::ostringstream out;
            JsonOutputStream(out) << record;
            std::istringstream in(out.str());
            JsonInputStream stream(in);
            stream >> target;
            return stream.good();
        }
    }
}

}  // namespace ostrel::testing
