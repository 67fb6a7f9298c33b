// Trees and records that nobody modifies may be read from several threads at once: templates
// copied from one shared template, the same record written through separate streams, and the
// process-wide default records behind base templates made on first use from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/test_records.h"

namespace ostrel {
namespace {

using testing::Node;
using testing::Scene;
using testing::SceneGenerator;

TEST(SerializationStressTest, SharedTreesAreReadConcurrently) {
    const Scene scene = SceneGenerator(11).scene();
    SerializerCache transient;
    transient.disable();
    Variant shape;
    shape.copyFrom(scene, transient);
    std::ostringstream reference;
    BinaryOutputStream(reference) << scene;
    const std::string expected = reference.str();

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                Variant copy;
                copy << shape;
                std::ostringstream out;
                BinaryOutputStream(out) << scene;
                if (out.str() != expected) ++mismatches;
                std::istringstream in(expected);
                BinaryInputStream stream(in);
                Scene read;
                stream >> read;
                if (!stream.good() || read.nodes.size() != scene.nodes.size()) ++mismatches;
                Node node;
                std::istringstream again(expected);
                BinaryInputStream events(again);
                node << events;  // a Scene stream read as a Node: everything skipped
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace ostrel
