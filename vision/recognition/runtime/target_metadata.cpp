#include "vision/recognition/runtime/target_metadata.h"

#include <json/json.h>

#include <cmath>
#include <memory>
#include <optional>

#include "sdk/foundation/logger.h"
#include "vision/recognition/runtime/target_naming.h"

namespace ostrel {
namespace {

void readString(const Json::Value& object, const char* key, std::string& out) {
    const Json::Value& value = object[key];
    if (value.isString()) out = value.asString();
}

void readDouble(const Json::Value& object, const char* key, double& out) {
    const Json::Value& value = object[key];
    if (value.isNumeric()) out = value.asDouble();
}

namespace logging = norvaso::common_code;

// Beyond this many target units the cylinder's points lose their precision in single-precision
// floats (its radius dwarfs the label) and the target can no longer be posed.
constexpr double kLargestCircumference = 1000.0;

bool usableCircumference(double value) { return std::isfinite(value) && value > 0.0 && value <= kLargestCircumference; }

std::optional<TargetMetadata> readRecord(const Json::Value& element) {
    TargetMetadata record;
    readString(element, "name", record.name);
    const Json::Value& height = element["height"];
    if (height.isNumeric() && height.isConvertibleTo(Json::intValue)) {
        record.physicalHeight = height.asInt();
    }
    std::string type;
    readString(element, "type", type);
    record.cylinder = type == "Cylinder";
    std::string path;
    readString(element, "path", path);
    record.pathKey = targetNameFromPath(path);
    const Json::Value& circumference = element["circumference"];
    if (circumference.isObject()) {
        readDouble(circumference, "base", record.baseCircumference);
        readDouble(circumference, "top", record.topCircumference);
    }
    // A cylinder's points lie on a circle of radius circumference / 2 pi: zero, negative, huge or
    // not-a-number values give points that are not numbers, and the target would silently never
    // be recognised.
    if (record.cylinder &&
        (!usableCircumference(record.baseCircumference) || !usableCircumference(record.topCircumference))) {
        logging::Logger::log(logging::LoggerLevelWarning, logging::category::Recognition,
                             "target metadata of \"%s\" refused: a cylinder's circumference must lie in (0, %g]",
                             path.c_str(), kLargestCircumference);
        return std::nullopt;
    }
    return record;
}

}  // namespace

void parseTargetMetadata(const std::string& text, std::vector<TargetMetadata>& records) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return;
    } catch (const Json::Exception&) {
        // Nesting beyond the reader's limit ends in an exception: such text does not parse.
        return;
    }
    if (!root.isObject()) return;
    const Json::Value& targets = root["targets"];
    if (!targets.isArray()) return;
    for (const Json::Value& element : targets) {
        if (!element.isObject()) continue;
        if (std::optional<TargetMetadata> record = readRecord(element)) records.push_back(std::move(*record));
    }
}

void applyTargetMetadata(const std::vector<TargetMetadata>& records, std::vector<Model2d>& models) {
    for (const TargetMetadata& record : records) {
        for (Model2d& model : models) {
            Model2dData& data = *model;
            if (data.name != record.pathKey) continue;
            data.name = record.name;
            data.physicalHeight = record.physicalHeight;
            data.targetType = record.cylinder ? 1 : 0;
            data.baseCircumference = record.baseCircumference;
            data.topCircumference = record.topCircumference;
            if (data.width < data.height) {
                const float aspect = static_cast<float>(data.width) / static_cast<float>(data.height);
                data.baseCircumference *= aspect;
                data.topCircumference *= aspect;
            }
            break;
        }
    }
}

}  // namespace ostrel
