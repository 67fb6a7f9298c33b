#include "vision/map/covisibility_graph.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_stream_testing.h"
#include "vision/map/stored_form_testing.h"

namespace ostrel {
namespace {

using testing::array;
using testing::composite;
using testing::kStoredForms;
using testing::nameOf;
using Entries = std::map<CovisibilityGraph::KeyFramePair, std::int32_t>;

KeyFrame keyFrame(std::int32_t index) {
    KeyFrame frame;
    frame.index = index;
    return frame;
}

Variant storedEntry(int first, int second, int count) {
    return array({array({Variant(first), Variant(second)}), Variant(count)});
}

CovisibilityGraph graphOf(const Variant::Elements& stored) {
    CovisibilityGraph graph;
    std::map<std::string, Variant> members{{"graph", array(stored)}};
    SerializerCache cache;
    graph.fromCompositeData(members, cache);
    return graph;
}

// The map's order of calls: a measurement joins the point's table, then the graph counts it.
struct Point {
    MapPoint point;
    std::map<KeyFrame, Measurement> measurements;
    void add(CovisibilityGraph& graph, const KeyFrame& frame) {
        measurements[frame] = Measurement();
        graph.addMeasurement({frame, point, Measurement()}, measurements);
    }
};

TEST(CovisibilityGraph, MeasurementsCountSharedPoints) {
    const KeyFrame k3 = keyFrame(3), k5 = keyFrame(5), k7 = keyFrame(7), k9 = keyFrame(9);
    CovisibilityGraph graph;
    EXPECT_TRUE(graph.empty());
    Point point;
    for (const KeyFrame& frame : {k3, k7, k9}) point.add(graph, frame);
    EXPECT_EQ(graph.entries(), (Entries{{{3, 7}, 1}, {{3, 9}, 1}, {{7, 9}, 1}}));

    point.add(graph, k5);
    EXPECT_EQ(graph.entries(), (Entries{{{3, 5}, 1}, {{3, 7}, 1}, {{3, 9}, 1}, {{5, 7}, 1}, {{5, 9}, 1}, {{7, 9}, 1}}));

    // Removed before the measurement is erased: the pairs it made stay, with count 0.
    graph.removeMeasurement({k5, point.point}, point.measurements);
    point.measurements.erase(k5);
    EXPECT_EQ(graph.entries(), (Entries{{{3, 5}, 0}, {{3, 7}, 1}, {{3, 9}, 1}, {{5, 7}, 0}, {{5, 9}, 0}, {{7, 9}, 1}}));

    // A pair never counted goes below zero.
    Point other;
    other.measurements[keyFrame(1)] = Measurement();
    graph.removeMeasurement({keyFrame(2), other.point}, other.measurements);
    EXPECT_EQ(graph.entries().at({1, 2}), -1);

    // A removed point: every pair of its key frames once; a point of one key frame changes nothing.
    const Entries before = graph.entries();
    graph.removeMeasurements(other.measurements);
    EXPECT_EQ(graph.entries(), before);
    graph.removeMeasurements(point.measurements);
    EXPECT_EQ(graph.entries().at({3, 7}), 0);
    EXPECT_EQ(graph.entries().at({3, 9}), 0);
    EXPECT_EQ(graph.entries().at({7, 9}), 0);

    graph.removeKeyFrame(k3);
    EXPECT_EQ(graph.entries(), (Entries{{{1, 2}, -1}, {{5, 7}, 0}, {{5, 9}, 0}, {{7, 9}, 0}}));
    graph.resetGraph();
    EXPECT_TRUE(graph.empty());
}

TEST(CovisibilityGraph, MostCoVisibleKeyFrames) {
    const CovisibilityGraph graph =
        graphOf({storedEntry(2, 5, 10), storedEntry(5, 8, 3), storedEntry(1, 5, 7), storedEntry(6, 7, 50)});
    const KeyFrame k5 = keyFrame(5);
    EXPECT_EQ(graph.getCoVisibleKeyFrames(k5, 10), (std::vector<std::int32_t>{2, 1, 8}));
    EXPECT_EQ(graph.getCoVisibleKeyFrames(k5, 2), (std::vector<std::int32_t>{2, 1}));
    EXPECT_TRUE(graph.getCoVisibleKeyFrames(k5, 0).empty());
    EXPECT_TRUE(graph.getCoVisibleKeyFrames(keyFrame(4), 10).empty());

    // Counts of 0 and below come too, after the positive ones.
    const CovisibilityGraph withZeros = graphOf({storedEntry(1, 5, 0), storedEntry(5, 9, -2), storedEntry(3, 5, 4)});
    EXPECT_EQ(withZeros.getCoVisibleKeyFrames(k5, 10), (std::vector<std::int32_t>{3, 1, 9}));
}

TEST(CovisibilityGraph, AllCoVisibleKeyFramesWithinDepth) {
    const CovisibilityGraph graph =
        graphOf({storedEntry(2, 5, 10), storedEntry(5, 8, 3), storedEntry(1, 5, 7), storedEntry(1, 4, 9),
                 storedEntry(4, 11, 6), storedEntry(0, 2, 2)});
    const KeyFrame k5 = keyFrame(5);
    const struct {
        int depth, minCount;
        std::vector<std::int32_t> expected;
    } cases[] = {
        {1, 5, {1, 2, 5}}, {1, 11, {5}},        {1, 0, {1, 2, 5, 8}},
        {2, 5, {1, 2, 4, 5}}, {3, 5, {1, 2, 4, 5, 11}}, {2, 0, {0, 1, 2, 4, 5, 8}},
        {0, 0, {5}},       {-1, 0, {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.depth << ", min " << c.minCount);
        EXPECT_EQ(graph.getAllCoVisibleKeyFrames(k5, c.depth, c.minCount), c.expected);
    }
}

TEST(CovisibilityGraph, PrintsTheEntries) {
    const struct {
        CovisibilityGraph graph;
        const char* text;
    } cases[] = {
        {CovisibilityGraph(), "Covisibility graph : \n\n"},
        {graphOf({storedEntry(2, 5, 10), storedEntry(5, 8, -3), storedEntry(1, 5, 0)}),
         "Covisibility graph : \n[1,5] -> 0\n[2,5] -> 10\n[5,8] -> -3\n\n"},
    };
    for (const auto& c : cases) {
        norvaso::testing::CapturedFd out(1);
        c.graph.printGraph();
        EXPECT_EQ(out.text(), c.text);
    }
}

TEST(CovisibilityGraph, StoredForm) {
    CovisibilityGraph graph;
    Point point;
    for (const int index : {4, 2, 9}) point.add(graph, keyFrame(index));
    point.add(graph, keyFrame(-3));

    std::map<std::string, Variant> members;
    SerializerCache cache;
    graph.toCompositeData(members, cache);
    ASSERT_EQ(members.size(), 1u);
    const Variant::Elements& stored = members.at("graph").asArray();
    ASSERT_EQ(stored.size(), 6u);
    EXPECT_EQ(stored[0].asArray()[0].asArray()[0].as<int>(), -3);
    EXPECT_EQ(stored[0].asArray()[0].asArray()[1].as<int>(), 2);
    EXPECT_EQ(stored[0].asArray()[1].as<int>(), 1);
    EXPECT_EQ(stored[0].asArray()[1].type(), Variant::Int);

    for (const auto form : kStoredForms) {
        SCOPED_TRACE(nameOf(form));
        CovisibilityGraph read = graphOf({storedEntry(100, 200, 1)});
        ASSERT_TRUE(testing::storeAndLoad(form, graph, read));
        if (form == testing::StoredForm::BinaryEvents) {
            // Streamed reading inserts into the graph it finds.
            Entries expected = graph.entries();
            expected[{100, 200}] = 1;
            EXPECT_EQ(read.entries(), expected);
        } else {
            EXPECT_EQ(read.entries(), graph.entries());
        }
    }

    // Stored pairs keep their order; a key stored twice keeps its first count; without "graph"
    // nothing changes.
    EXPECT_EQ(graphOf({storedEntry(9, 4, 2), storedEntry(9, 4, 5)}).entries(), (Entries{{{9, 4}, 2}}));
    CovisibilityGraph kept = graphOf({storedEntry(1, 2, 3)});
    std::map<std::string, Variant> other{{"edges", Variant(1)}};
    kept.fromCompositeData(other, cache);
    EXPECT_EQ(kept.entries(), (Entries{{{1, 2}, 3}}));
    EXPECT_EQ(other.size(), 1u);

    // Streamed reading: an existing key keeps its count.
    CovisibilityGraph streamed = graphOf({storedEntry(2, 4, 40)});
    std::istringstream in(testing::binaryBytes(graph));
    BinaryInputStream stream(in);
    streamed << stream;
    EXPECT_EQ(streamed.entries().at({2, 4}), 40);
    EXPECT_EQ(streamed.entries().at({4, 9}), 1);
}

}  // namespace
}  // namespace ostrel
