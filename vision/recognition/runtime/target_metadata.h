#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vision/recognition/model2d.h"

namespace ostrel {

// One element of "targets" in the ".metadata" entry of a target-image archive. Absent keys keep
// these defaults.
struct TargetMetadata {
    std::string name;                // "name"
    std::int32_t physicalHeight = 1;  // "height"
    bool cylinder = false;           // "type" equal to "Cylinder" exactly
    std::string pathKey;             // target name of "path" (folders and last extension removed)
    double baseCircumference = 1.0;  // "circumference": {"base"}
    double topCircumference = 1.0;   // "circumference": {"top"}
};

// Appends one record per element of the array "targets" of the JSON text. A text that does not
// parse (nesting beyond the reader's limit included), a "targets" that is not an array and
// elements that are not objects give no records; a key whose value has the wrong type keeps its
// default. A cylinder record whose base or top circumference is not in (0, 1000] (not a number,
// zero, negative, or too large for its points to keep their precision) is refused with a warning
// in the log: its image stays a planar target named after its file.
void parseTargetMetadata(const std::string& text, std::vector<TargetMetadata>& records);

// For each record in order: the first model whose name equals the record's path key takes the
// record's name, physical height, target type (1 cylinder, 0 planar) and circumferences; for a
// model narrower than high both circumferences are then scaled by width / height. Records that
// match no model are passed over.
void applyTargetMetadata(const std::vector<TargetMetadata>& records, std::vector<Model2d>& models);

}  // namespace ostrel
