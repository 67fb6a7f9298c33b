#include "scene/core/interface_receptionist.h"

#include <gtest/gtest.h>

#include "scene/testing/scene_fakes.h"
#include "testsupport/capture.h"
#include "testsupport/global_locale.h"

namespace norvaso::sdk_core {
namespace {

using testing::SceneHarness;

std::string reply(SceneHarness& harness, const std::string& text) {
    const std::string answer = harness.request(text).getText();
    EXPECT_EQ(harness.engine().lockDepthForTesting(), 0) << text;
    return answer;
}

TEST(DispatchTest, BatchRepliesWithItsLastElementAndBadElementsStopNothing) {
    SceneHarness harness;
    EXPECT_EQ(reply(harness, R"([{"is":"AR.i.probeInterface.create","objectId":1,"value":0.5},
                                 {"is":"AR.i.probeInterface.setValue","objectId":1,"value":2.25},
                                 {"is":"AR.i.probeInterface.getValue","objectId":1}])"),
              "2.25");
    EXPECT_EQ(reply(harness, R"([{"objectId":1},
                                 {"is":"AR.i.unknownInterface.nothing"},
                                 7, "text", null, [],
                                 {"is":"AR.i.probeInterface.create","objectId":2},
                                 {"is":"AR.i.probeInterface.getCount"}])"),
              "2");
    EXPECT_EQ(reply(harness, R"([{"is":"AR.i.probeInterface.getCount"},
                                 {"is":"AR.i.probeInterface.setValue","objectId":1}])"),
              "");
    EXPECT_EQ(reply(harness, "[]"), "");
    harness.log.clear();
    EXPECT_EQ(reply(harness, R"([{"is":"AR.i.probeInterface.touch"}, {"is":"AR.i.probeInterface.touch"}])"), "");
    EXPECT_EQ(harness.log.entries().size(), 2u);
}

TEST(DispatchTest, UnreadableRequestsRunNothing) {
    SceneHarness harness;
    const char* texts[] = {
        "",
        "not json",
        R"(/* c */ {"is":"AR.i.probeInterface.touch"})",
        R"("AR.i.probeInterface.touch")",
        "42",
        "null",
        R"({"is":"AR.i.probeInterface.touch")",
        R"({"is":'AR.i.probeInterface.touch'})",
        R"([{"is":"AR.i.probeInterface.touch"},])",
        R"({"is":"AR.i.calibrationInterface.calibrate"})",
        R"({"is":"ar.i.probeInterface.touch"})",
        R"({"is":["AR.i.probeInterface.touch"]})",
        "\xef\xbb\xbf\xff",
    };
    for (const char* text : texts) {
        EXPECT_EQ(reply(harness, text), "") << text;
    }
    EXPECT_TRUE(harness.log.entries().empty());
    // Text after the root runs nothing, a comment there no more than one before it; white
    // space is no text. Repeated keys are as the strict mode leaves them (the last wins).
    EXPECT_EQ(reply(harness, R"({"is":"AR.i.probeInterface.touch"} trailing)"), "");
    EXPECT_EQ(reply(harness, R"({"is":"AR.i.probeInterface.touch"} // comment)"), "");
    EXPECT_EQ(reply(harness, R"({"is":"AR.i.probeInterface.touch"} /* c */)"), "");
    EXPECT_EQ(reply(harness, R"([{"is":"AR.i.probeInterface.touch"}] [])"), "");
    EXPECT_TRUE(harness.log.entries().empty());
    EXPECT_EQ(reply(harness, "{\"is\":\"AR.i.probeInterface.touch\"} \n\t\r "), "");
    EXPECT_EQ(reply(harness, R"({"is":"AR.i.nothing","is":"AR.i.probeInterface.touch"})"), "");
    EXPECT_EQ(harness.log.entries().size(), 2u);
}

TEST(DispatchTest, RepliesOfEachResultType) {
    SceneHarness harness;
    reply(harness, R"({"is":"AR.i.probeInterface.create","objectId":3,"value":0.1,
                       "text":"a \"quoted\" text"})");
    struct Case {
        const char* request;
        const char* reply;
    };
    const Case cases[] = {
        {R"({"is":"AR.i.probeInterface.getValue","objectId":3})", "0.1"},
        {R"({"is":"AR.i.probeInterface.getValue","objectId":99})", "0"},
        {R"({"is":"AR.i.probeInterface.getDouble","objectId":3,"value":123456789})", "1.2345679e+08"},
        {R"({"is":"AR.i.probeInterface.getText","objectId":3})", R"("a \"quoted\" text")"},
        {R"({"is":"AR.i.probeInterface.getText","objectId":99})", R"("")"},
        {R"({"is":"AR.i.probeInterface.getFlag","objectId":3})", "true"},
        {R"({"is":"AR.i.probeInterface.getFlag","objectId":"3"})", "false"},
        {R"({"is":"AR.i.probeInterface.getFlag","objectId":1e300})", "false"},
        {R"({"is":"AR.i.probeInterface.getCount"})", "1"},
        {R"({"is":"AR.i.probeInterface.getJson","objectId":3})",
         R"({"text":"a \"quoted\" text","value":0.10000000149011612})"},
        {R"({"is":"AR.i.probeInterface.getLockDepth"})", "1"},
        {R"({"is":"AR.i.probeInterface.version"})", "\"9.10.0\""},
        {R"({"is":"AR.i.probeInterface.touch"})", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reply(harness, c.request), c.reply) << c.request;
    }
}

TEST(DispatchTest, NumbersReadTheSameUnderAGermanLocale) {
    norvaso::testing::GlobalLocale german("de_DE.UTF-8");
    SceneHarness harness;
    reply(harness, R"({"is":"AR.i.probeInterface.create","objectId":1,"value":1.5})");
    EXPECT_EQ(harness.probe()->get(1L)->value, 1.5f);
    EXPECT_EQ(reply(harness, R"({"is":"AR.i.probeInterface.getValue","objectId":1})"), "1.5");
}

TEST(DispatchTest, AThrowingHandlerCostsOnlyItsOwnRequest) {
    SceneHarness harness;
    EXPECT_EQ(reply(harness, R"({"is":"AR.i.probeInterface.readStrictInt","value":12})"), "12");
    EXPECT_EQ(reply(harness, R"([{"is":"AR.i.probeInterface.readStrictInt","value":"text"},
                                 {"is":"AR.i.probeInterface.readStrictInt","value":1e300},
                                 {"is":"AR.i.probeInterface.getLockDepth"}])"),
              "1");
    EXPECT_EQ(reply(harness, R"({"is":"AR.i.probeInterface.readStrictInt","value":"text"})"), "");
}

TEST(DispatchTest, ASecondCreateUnderATakenIdIsRefused) {
    SceneHarness harness;
    reply(harness, R"({"is":"AR.i.probeInterface.create","objectId":4,"value":1})");
    testing::ProbeObject* first = harness.probe()->get(4L);
    harness.log.clear();
    reply(harness, R"({"is":"AR.i.probeInterface.create","objectId":4,"value":2})");
    reply(harness, R"({"is":"AR.i.probeInterface.create","objectId":"5"})");
    EXPECT_TRUE(harness.log.entries().empty()) << "nothing built";
    EXPECT_EQ(harness.probe()->get(4L), first);
    EXPECT_EQ(harness.engine().getObject(4), first);
    EXPECT_EQ(first->value, 1.0f);
    EXPECT_EQ(harness.engine().objectCount(), 1u);
    EXPECT_EQ(harness.probe()->getObjects().size(), 1u);
}

TEST(DispatchTest, ClosedDispatcherQueuesAndReplaysAllButSynchronousRequests) {
    SceneHarness harness;
    harness.engine().resume();
    harness.engine().pause();
    harness.log.clear();
    // A page's batch carries no call type; the synchronous request was answered (empty) and
    // must not run later.
    EXPECT_EQ(reply(harness, R"([{"is":"AR.i.probeInterface.create","objectId":1},
                                 {"is":"AR.i.probeInterface.create","objectId":2,"callType":"async"},
                                 {"is":"AR.i.probeInterface.create","objectId":3,"callType":"sync"}])"),
              "");
    EXPECT_EQ(reply(harness, R"({"is":"AR.i.probeInterface.getCount","callType":"sync"})"), "");
    EXPECT_EQ(harness.engine().objectCount(), 0u);
    EXPECT_FALSE(harness.engine().getInterfaceReceptionist().isOpen());

    harness.engine().resume();
    EXPECT_NE(harness.engine().getObject(1), nullptr);
    EXPECT_NE(harness.engine().getObject(2), nullptr);
    EXPECT_EQ(harness.engine().getObject(3), nullptr);
    EXPECT_EQ(harness.engine().objectCount(), 2u);
    // Replayed once only.
    harness.engine().pause();
    harness.engine().resume();
    EXPECT_EQ(harness.engine().objectCount(), 2u);
    EXPECT_EQ(reply(harness, R"({"is":"AR.i.probeInterface.getCount"})"), "2");
}

// A world that goes on sending while paused: the queue stops at the budget of requests and of
// request bytes, the log says so once per pause, and the resume replays what was kept.
TEST(DispatchTest, RequestsQueuedWhilePausedStopAtTheirBudgetAndTheLogSaysSoOnce) {
    SceneHarness harness;
    SceneBudgetSettings budgets;
    budgets.maxQueuedRequests = 5;
    budgets.maxQueuedRequestBytes = 4096;
    harness.engine().getBudgets().setSettings(budgets);
    InterfaceReceptionist& dispatcher = harness.engine().getInterfaceReceptionist();
    harness.engine().resume();
    harness.engine().pause();
    std::string err;
    {
        norvaso::testing::CapturedOutput captured;
        for (int id = 1; id <= 8; ++id) {
            reply(harness, R"({"is":"AR.i.probeInterface.create","callType":"async","objectId":)" +
                               std::to_string(id) + "}");
        }
        // A synchronous request never runs later: it takes no room.
        reply(harness, R"({"is":"AR.i.probeInterface.getCount","callType":"sync"})");
        err = captured.err();
    }
    EXPECT_EQ(dispatcher.suppressedCount(), 5u);
    size_t said = 0;
    for (size_t at = err.find("requests sent while paused"); at != std::string::npos;
         at = err.find("requests sent while paused", at + 1)) {
        ++said;
    }
    EXPECT_EQ(said, 1u) << err;
    harness.engine().resume();
    EXPECT_EQ(harness.engine().objectCount(), 5u);
    EXPECT_NE(harness.engine().getObject(5), nullptr);
    EXPECT_EQ(harness.engine().getObject(6), nullptr);

    // Bytes: a batch is charged its text, shared among its elements.
    harness.engine().pause();
    const std::string padding(3000, 'x');
    reply(harness, R"([{"is":"AR.i.probeInterface.create","objectId":20,"text":")" + padding +
                       R"("},{"is":"AR.i.probeInterface.create","objectId":21}])");
    reply(harness, R"({"is":"AR.i.probeInterface.create","objectId":22,"text":")" + padding +
                       R"("})");
    reply(harness, R"({"is":"AR.i.probeInterface.create","objectId":23})");
    EXPECT_EQ(dispatcher.suppressedCount(), 3u);
    harness.engine().resume();
    EXPECT_NE(harness.engine().getObject(20), nullptr);
    EXPECT_NE(harness.engine().getObject(21), nullptr);
    EXPECT_EQ(harness.engine().getObject(22), nullptr);
    EXPECT_NE(harness.engine().getObject(23), nullptr);
}

// The registry has a budget: past it a create builds nothing, and a page that listens for the
// object's errors hears why; a destroy makes room again.
TEST(DispatchTest, CreatesPastTheObjectBudgetAreRefusedAndTheirOnErrorIsTold) {
    SceneHarness harness;
    SceneBudgetSettings budgets;
    budgets.maxObjects = 3;
    harness.engine().getBudgets().setSettings(budgets);
    for (int id = 1; id <= 3; ++id) {
        reply(harness, R"({"is":"AR.i.probeInterface.create","objectId":)" + std::to_string(id) + "}");
    }
    harness.platform.clear();
    reply(harness, R"({"is":"AR.i.probeInterface.create","objectId":4,"onErrorTriggerActive":true})");
    reply(harness, R"({"is":"AR.i.probeInterface.create","objectId":5})");
    EXPECT_EQ(harness.engine().objectCount(), 3u);
    EXPECT_EQ(harness.engine().getObject(4), nullptr);
    EXPECT_EQ(harness.platform.scripts(),
              std::vector<std::string>{"AR.om.getObjectForID(4).onError(\"The world holds its "
                                       "limit of 3 objects: no further object is made.\")"});
    reply(harness, R"({"is":"AR.i.contextInterface.destroy","objectId":2})");
    reply(harness, R"({"is":"AR.i.probeInterface.create","objectId":4,"onErrorTriggerActive":true})");
    EXPECT_NE(harness.engine().getObject(4), nullptr);
    EXPECT_EQ(harness.platform.scripts().size(), 1u);
}

TEST(DispatchTest, SnapshotListsObjectsWithTheirLinks) {
    SceneHarness harness;
    reply(harness, R"({"is":"AR.i.probeInterface.create","objectId":17})");
    EXPECT_EQ(harness.probe()->getSnapshot(),
              "Probe: <br/>\n"
              "<a href=\\\\\"javascript:debugInterface.printObject(17);\\\\\">17</a><br/>\n");
    EXPECT_EQ(harness.probe()->get(17L)->printObject(),
              "Probe <a href=\\\\\"javascript:debugInterface.printObject(17);\\\\\">17</a>");
}

TEST(DispatchTest, RuntimeInterfacesJoinTheTable) {
    SceneHarness harness;
    InterfaceReceptionist& receptionist = harness.engine().getInterfaceReceptionist();
    EXPECT_NE(receptionist.getRuntimeInterface("Probe"), nullptr);
    EXPECT_EQ(receptionist.getRuntimeInterface("Nothing"), nullptr);
    testing::ProbeInterface extra(harness.engine(), harness.log);
    receptionist.registerRuntimeInterface("Extra", &extra);
    EXPECT_EQ(receptionist.getRuntimeInterface("Extra"), &extra);
    reply(harness, R"({"is":"AR.i.probeInterface.create","objectId":8})");
    EXPECT_NE(extra.get(8L), nullptr) << "the later registration holds the key";
    harness.engine().destroyAll();
    EXPECT_EQ(extra.get(8L), nullptr);
}

}  // namespace
}  // namespace norvaso::sdk_core
