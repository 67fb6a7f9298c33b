// Hostile bytes read as a stored random forest, in every stored form a forest is read from: the
// byte stream of the forest (8- and 16-word descriptors), the target forest's stream with the
// descriptor store rebuilt from keypoint records, and the composite through the binary vision
// stream (by template and as events). The first byte picks the form. A forest that was accepted
// is then searched, matched against, grown through the tree form and shrunk again, so that
// every walk over a loaded array runs.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "vision/base/binary_input_stream.h"
#include "vision/recognition/random_forest.h"
#include "vision/recognition/target_forest.h"

namespace {

std::vector<unsigned> queryWords(unsigned type) {
    std::vector<unsigned> words(3 * type);
    unsigned state = 12345;
    for (auto& w : words) w = state = state * 1103515245u + 12345u;
    return words;
}

void use(ostrel::RandomForest& forest) {
    if (forest.inputRefused()) return;
    const unsigned type = forest.getDescriptorType();
    const std::vector<unsigned> query = queryWords(type);
    std::vector<unsigned> votes;
    forest.classify(query, votes, 0);
    forest.classify(query, 3);
    (void)forest.matchAgainstTree(query, 0, 0.9f, 300);
    if (forest.treeCount() == 0 || forest.imageCount() == 0) return;
    // The forest was made with image limit 0: the new image goes through the tree form.
    forest.add_image(query);
    forest.delete_image(query);
}

// One keypoint record of `rows` 64-byte rows, the store a target forest's split table asks for.
std::vector<KPD> recordsFor(const ostrel::RandomForestNVMT& forest) {
    const auto& split = forest.getDescriptorsSplit();
    const unsigned rows = split.empty() ? 0 : split.back();
    std::vector<KPD> records(1);
    if (rows == 0 || rows > 4096) return records;
    records[0].descriptors = ostrel::Layer<unsigned char>(64, static_cast<int>(rows), nullptr, ostrel::FrameColorSpaceGreyscale);
    for (unsigned i = 0; i < 64 * rows; ++i) records[0].descriptors.data[i] = static_cast<unsigned char>(i * 131u);
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::istringstream in(bytes);
    switch (data[0] % 5) {
        case 0:
        case 1: {
            ostrel::RandomForest forest(data[0] % 5 == 0 ? ostrel::DescriptorWords256 : ostrel::DescriptorWords512, 2, 0);
            in >> forest;
            use(forest);
            break;
        }
        case 2: {
            ostrel::RandomForestNVMT forest(ostrel::DescriptorWords512, 3);
            in >> forest;
            if (forest.inputRefused()) break;
            forest.setDescriptors(recordsFor(forest));
            const std::vector<unsigned> query = queryWords(16);
            (void)forest.classify(reinterpret_cast<const unsigned char*>(query.data()), 3, 64);
            ostrel::RandomForestNVMT_HE he(ostrel::DescriptorWords512, 2);
            static_cast<ostrel::RandomForestNVMT&>(he) = forest;
            std::vector<std::vector<ostrel::InterestPoint>> targets, frames;
            std::vector<std::vector<int>> distances;
            (void)he.classify(reinterpret_cast<const unsigned char*>(query.data()), 3, 64,
                              std::vector<ostrel::InterestPoint>(3), targets, frames, distances,
                              std::vector<ostrel::NVCEntry>(2), true);
            break;
        }
        case 3: {
            ostrel::BinaryInputStream stream(in);
            ostrel::RandomForest forest(ostrel::DescriptorWords256, 2, 0);
            stream >> forest;
            use(forest);
            break;
        }
        default: {
            ostrel::BinaryInputStream stream(in);
            ostrel::RandomForest forest(ostrel::DescriptorWords256, 2, 0);
            forest << stream;
            use(forest);
            break;
        }
    }
    return 0;
}
