#include "vision/map/collection/forest_classification.h"

#include "vision/map/stored_fields.h"

namespace ostrel {

namespace {

template <typename Record, typename Visit>
void storedFields(Record& record, Visit&& visit) {
    visit("majorForest", record.majorForest);
    visit("useRandomForest", record.useRandomForest);
    visit("strengthMap", record.strengthMap);
}

}  // namespace

ForestClassification::ForestClassification()
    : majorForest(DescriptorWords256, kTrees, kImageLimit) {}

ForestClassification::~ForestClassification() = default;

std::unique_ptr<DeserializerChannel::EventAdapter> ForestClassification::wrapMember(const std::string& name,
                                                                                   SerializerCache& cache) {
    // The list adapter appends: a stored list replaces the current one.
    if (name == "strengthMap") strengthMap.clear();
    return fieldAdapter([this](auto&& visit) { storedFields(*this, visit); }, name, cache);
}

void ForestClassification::toCompositeData(std::map<std::string, Variant>& members,
                                           SerializerCache& cache) const {
    storeFields([this](auto&& visit) { storedFields(*this, visit); }, members, cache);
}

void ForestClassification::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    loadFields([this](auto&& visit) { storedFields(*this, visit); }, members, cache);
}

}  // namespace ostrel
