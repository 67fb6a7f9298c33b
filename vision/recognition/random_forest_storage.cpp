// The random forest's stored forms: the composite of three arrays and the byte stream. Both
// are untrusted on reading and checked before anything can search them.
#include <istream>
#include <ostream>

#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"
#include "vision/recognition/forest_stream_io.h"
#include "vision/recognition/random_forest.h"

namespace ostrel {

namespace {

constexpr const char* kForestKey = "forest";
constexpr const char* kDescriptorsKey = "descriptors";
constexpr const char* kSplitKey = "descriptors_split";

}  // namespace

void RandomForest::toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const {
    storeMember(members, kForestKey, forest, cache);
    storeMember(members, kDescriptorsKey, descriptors, cache);
    storeMember(members, kSplitKey, descriptors_split, cache);
}

void RandomForest::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    const std::pair<const char*, std::vector<std::uint32_t>*> stored[] = {
        {kForestKey, &forest}, {kDescriptorsKey, &descriptors}, {kSplitKey, &descriptors_split}};
    for (const auto& [key, member] : stored) {
        loadMember(members, key, *member, cache);
        members.erase(key);
    }
    acceptLoaded(true);
}

std::unique_ptr<DeserializerChannel::EventAdapter> RandomForest::wrapMember(const std::string& name,
                                                                            SerializerCache& cache) {
    std::vector<std::uint32_t>* member = name == kForestKey        ? &forest
                                         : name == kDescriptorsKey ? &descriptors
                                         : name == kSplitKey       ? &descriptors_split
                                                                   : nullptr;
    if (!member) return nullptr;
    streamedLoad_ = true;
    member->clear();
    return makeEventAdapter(*member, cache);
}

// A root record hears onLoaded twice; the second must not accept the empty forest a refusal
// left.
void RandomForest::onLoaded() {
    if (!streamedLoad_) return;
    streamedLoad_ = false;
    acceptLoaded(true);
}

std::ostream& operator<<(std::ostream& out, const RandomForest& forest) {
    forest_io::writeWord(out, forest.descriptorType);
    forest_io::writeWords(out, forest.descriptors);
    forest_io::writeWords(out, forest.descriptors_split);
    forest_io::writeWords(out, forest.forest);
    return out;
}

std::istream& operator>>(std::istream& in, RandomForest& forest) {
    std::uint32_t type = 0;
    // The distance kernel stays the constructed one, so only a stream of the same type fits.
    const bool read = forest_io::readWord(in, type) && type == forest.descriptorType &&
                      forest_io::readWords(in, forest.descriptors) &&
                      forest_io::readWords(in, forest.descriptors_split) && forest_io::readWords(in, forest.forest);
    if (!read) {
        forest.refuseInput();
        in.setstate(std::ios::failbit);
    } else if (!forest.acceptLoaded(true)) {
        in.setstate(std::ios::failbit);
    }
    return in;
}

}  // namespace ostrel
