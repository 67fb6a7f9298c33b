#include "sdk/foundation/observer_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace norvaso::common_code {
namespace {

struct Observer {
    std::string name;
    std::function<void(Observer&)> onEvent;
};

class Observed : public ObserverManager<Observer> {
public:
    std::vector<std::string> hooks;
    std::vector<std::string> calls;

    void fire() {
        notifyObservers([this](Observer& o) {
            calls.push_back(o.name);
            if (o.onEvent) o.onEvent(o);
        });
    }

protected:
    void doAddObserver(Observer& o) override { hooks.push_back("doAdd " + o.name); }
    void didAddObserver(Observer& o) override { hooks.push_back("didAdd " + o.name); }
    void doRemoveObserver(Observer& o) override { hooks.push_back("doRemove " + o.name); }
    void didRemoveObserver(Observer& o) override { hooks.push_back("didRemove " + o.name); }
};

TEST(ObserverManagerTest, DuplicateAddAndUnknownRemoveCallOnlyTheDoHooks) {
    Observed observed;
    Observer a{"a", {}}, b{"b", {}};
    observed.addObserver(a);
    observed.addObserver(a);
    observed.removeObserver(b);
    EXPECT_EQ(observed.hooks, (std::vector<std::string>{"doAdd a", "didAdd a", "doAdd a", "doRemove b"}));
    EXPECT_EQ(observed.getObserverCount(), 1u);
    observed.removeObserver(a);
    EXPECT_EQ(observed.hooks.back(), "didRemove a");
    EXPECT_EQ(observed.getObserverCount(), 0u);
}

TEST(ObserverManagerTest, ChangesDuringANotification) {
    // Each case: observers a, b, c, d; `a` changes the list while it is being called.
    struct Case {
        const char* what;
        std::function<void(Observed&, Observer&, Observer&, Observer&, Observer&, Observer&)> change;
        std::vector<std::string> firstWalk;
        std::vector<std::string> secondWalk;
    };
    const Case cases[] = {
        {"removes a later observer",
         [](Observed& s, Observer&, Observer&, Observer& c, Observer&, Observer&) { s.removeObserver(c); },
         {"a", "b", "d"}, {"a", "b", "d"}},
        {"removes itself",
         [](Observed& s, Observer& a, Observer&, Observer&, Observer&, Observer&) { s.removeObserver(a); },
         {"a", "b", "c", "d"}, {"b", "c", "d"}},
        {"removes itself and the next",
         [](Observed& s, Observer& a, Observer& b, Observer&, Observer&, Observer&) {
             s.removeObserver(a);
             s.removeObserver(b);
         },
         {"a", "c", "d"}, {"c", "d"}},
        {"adds a new observer",
         [](Observed& s, Observer&, Observer&, Observer&, Observer&, Observer& e) { s.addObserver(e); },
         {"a", "b", "c", "d"}, {"a", "b", "c", "d", "e"}},
        {"removes a later observer and adds it back",
         [](Observed& s, Observer&, Observer&, Observer& c, Observer&, Observer&) {
             s.removeObserver(c);
             s.addObserver(c);
         },
         {"a", "b", "d"}, {"a", "b", "d", "c"}},
    };
    for (const Case& testCase : cases) {
        Observed observed;
        Observer a{"a", {}}, b{"b", {}}, c{"c", {}}, d{"d", {}}, e{"e", {}};
        bool changed = false;
        a.onEvent = [&](Observer&) {
            if (changed) return;
            changed = true;
            testCase.change(observed, a, b, c, d, e);
        };
        for (Observer* o : {&a, &b, &c, &d}) observed.addObserver(*o);
        observed.fire();
        EXPECT_EQ(observed.calls, testCase.firstWalk) << testCase.what;
        observed.calls.clear();
        observed.fire();
        EXPECT_EQ(observed.calls, testCase.secondWalk) << testCase.what;
    }
}

TEST(ObserverManagerTest, NestedNotificationOnTheSameThread) {
    Observed observed;
    Observer a{"a", {}}, b{"b", {}};
    int depth = 0;
    a.onEvent = [&](Observer&) {
        if (depth++ == 0) observed.fire();
    };
    observed.addObserver(a);
    observed.addObserver(b);
    observed.fire();
    EXPECT_EQ(observed.calls, (std::vector<std::string>{"a", "a", "b", "b"}));
}

}  // namespace
}  // namespace norvaso::common_code
