#include "sdk/runtime/tracker_coordinator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/runtime/base_tracker.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/testing/fake_trackers.h"
#include "sdk/runtime/tracking_plugin_module.h"

namespace norvaso::universal_sdk {
namespace {

using runtime_testing::CallTrace;
using runtime_testing::FakeTracker;
using runtime_testing::FakeTrackingModule;
using runtime_testing::FakeTrackingPlugin;
using Coordinator = TrackerCoordinator<BaseTracker, sdk::TrackingPluginModule, sdk::Plugin>;
using Calls = std::vector<std::string>;

// E is bound first; binding R re-evaluates E by the rule of plug-ins and modules.
TEST(TrackerCoordinatorTest, BindingATrackerReevaluatesTheOthersByTheRuleTable) {
    struct Case {
        const char* name;
        bool samePlugin;
        bool sameModule;
        bool entryPluginAlongOthers;
        bool newPluginAlongOthers;
        bool multipleInterfaces;
        bool canAddActiveTracker;
        bool entryEnabled;
        bool entryStaysEnabled;
    };
    const Case cases[] = {
        {"other plug-ins, both along others", false, false, true, true, true, true, true, true},
        {"other plug-in, entry's alone", false, false, false, true, true, true, true, false},
        {"other plug-in, new one's alone", false, false, true, false, true, true, true, false},
        {"other plug-ins, the module's answer does not count", false, false, true, true, true,
         false, true, true},
        {"one plug-in, several interfaces, module can add", true, false, true, true, true, true,
         true, true},
        {"one plug-in, several interfaces, module cannot add", true, true, true, true, true, false,
         true, false},
        {"one plug-in, one interface, one module that can add", true, true, true, true, false, true,
         true, true},
        {"one plug-in, one interface, one module that cannot add", true, true, true, true, false,
         false, true, false},
        {"one plug-in, one interface, two modules", true, false, true, true, false, true, true,
         false},
        {"an entry that is off stays off", false, false, true, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallTrace trace;
        FakeTrackingPlugin entryPlugin("P1", {}, &trace);
        FakeTrackingPlugin newPlugin("P2", {}, &trace);
        FakeTrackingPlugin& secondPlugin = c.samePlugin ? entryPlugin : newPlugin;
        entryPlugin.alongOthers = c.entryPluginAlongOthers;
        newPlugin.alongOthers = c.newPluginAlongOthers;
        entryPlugin.multipleInterfaces = c.multipleInterfaces;
        FakeTrackingModule entryModule("M1", &trace);
        FakeTrackingModule newModule("M2", &trace);
        FakeTrackingModule& secondModule = c.sameModule ? entryModule : newModule;
        FakeTracker entry("E", "M1", &trace, c.entryEnabled);
        FakeTracker added("R", secondModule.getIdentifier(), &trace);

        Coordinator coordinator;
        coordinator.addTracker({&entry, &entryModule, &entryPlugin});
        entryModule.setCanAddActiveTracker(c.canAddActiveTracker);
        trace.clear();
        coordinator.addTracker({&added, &secondModule, &secondPlugin});

        EXPECT_EQ(entry.isEnabledInternal(), c.entryStaysEnabled);
        Calls expected;
        if (c.entryEnabled && !c.entryStaysEnabled) {
            expected = {"E doEnabledInternal off", "M1 resetActiveTracker E"};
        }
        expected.push_back(secondModule.getIdentifier() + " addTracker R");
        EXPECT_EQ(trace.calls(), expected);
        EXPECT_TRUE(added.isEnabledInternal());
        EXPECT_EQ(coordinator.getTrackers().size(), 2u);
    }
}

TEST(TrackerCoordinatorTest, TheFirstTrackerChangesNobodyAndGoesToItsModule) {
    CallTrace trace;
    FakeTrackingPlugin p("P", {}, &trace);
    FakeTrackingModule m("M", &trace);
    FakeTracker t("T", "M", &trace);
    Coordinator coordinator;
    coordinator.addTracker({&t, &m, &p});
    EXPECT_EQ(trace.calls(), Calls{"M addTracker T"});
    EXPECT_TRUE(t.isEnabledInternal());
}

// Switching a tracker off re-evaluates the others against it before the first call returns:
// a tracker the new one would keep can go with one that the new one switches off.
TEST(TrackerCoordinatorTest, ASwitchedOffTrackerCascadesThroughTheOthers) {
    CallTrace trace;
    FakeTrackingPlugin p1("P1", {}, &trace), p2("P2", {}, &trace);
    FakeTrackingModule m1("M1", &trace), m2("M2", &trace);
    FakeTracker a("A", "M2", &trace), b("B", "M1", &trace), c("C", "M2", &trace);

    Coordinator coordinator;
    coordinator.addTracker({&a, &m2, &p2});
    coordinator.addTracker({&b, &m1, &p1});
    ASSERT_TRUE(a.isEnabledInternal());
    ASSERT_TRUE(b.isEnabledInternal());
    // P1 now works alone; nothing is re-evaluated until the next change.
    p1.alongOthers = false;
    trace.clear();

    // C shares A's plug-in and module, so A alone would stay; but B (other plug-in, alone)
    // goes first, and B going takes A with it.
    coordinator.addTracker({&c, &m2, &p2});
    EXPECT_FALSE(a.isEnabledInternal());
    EXPECT_FALSE(b.isEnabledInternal());
    EXPECT_TRUE(c.isEnabledInternal());
    EXPECT_EQ(trace.calls(),
              (Calls{"B doEnabledInternal off", "M1 resetActiveTracker B",
                     "A doEnabledInternal off", "M2 resetActiveTracker A", "M2 addTracker C"}));
}

TEST(TrackerCoordinatorTest, RemovingAnEntrySwitchesNobodyOnAgain) {
    CallTrace trace;
    FakeTrackingPlugin p1("P1", {}, &trace), p2("P2", {}, &trace);
    p2.alongOthers = false;
    FakeTrackingModule m1("M1", &trace), m2("M2", &trace);
    FakeTracker a("A", "M1", &trace), b("B", "M2", &trace);
    Coordinator coordinator;
    coordinator.addTracker({&a, &m1, &p1});
    coordinator.addTracker({&b, &m2, &p2});
    ASSERT_FALSE(a.isEnabledInternal());
    trace.clear();

    EXPECT_FALSE(coordinator.removeTracker({&b, &m1, &p2}));  // not the entry
    EXPECT_TRUE(coordinator.removeTracker({&b, &m2, &p2}));
    EXPECT_EQ(trace.calls(), Calls{"M2 removeTracker B"});
    EXPECT_FALSE(a.isEnabledInternal());
    EXPECT_EQ(coordinator.getTrackers().size(), 1u);

    // B's handler still points here, but B has no entry any more: nothing happens.
    trace.clear();
    b.setEnabledInternal(false);
    EXPECT_EQ(trace.calls(), Calls{"B doEnabledInternal off"});
}

TEST(TrackerCoordinatorTest, TheInstalledHandlerIsTheOneGiven) {
    CallTrace trace;
    FakeTrackingPlugin p("P", {}, &trace);
    FakeTrackingModule m("M", &trace);
    FakeTracker t("T", "M", &trace);
    Coordinator* self = nullptr;
    Coordinator coordinator([&](BaseTracker* tracker, bool enabled) {
        trace.record("owner's handler");
        self->trackerEnabledChanged(tracker, enabled);
    });
    self = &coordinator;
    coordinator.addTracker({&t, &m, &p});
    trace.clear();
    t.setEnabledInternal(false);
    EXPECT_EQ(trace.calls(),
              (Calls{"T doEnabledInternal off", "owner's handler", "M resetActiveTracker T"}));
}

}  // namespace
}  // namespace norvaso::universal_sdk
