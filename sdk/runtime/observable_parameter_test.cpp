#include "sdk/runtime/observable_parameter.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace norvaso::common_code {
namespace {

using Behaviour = ObservationHandlerCallBehaviour;

TEST(ObservableParameterTest, ImmediateCallOnlyWhenAValueIsPresentAndAsked) {
    struct Case {
        bool startsWithValue;
        Behaviour behaviour;
        std::vector<int> expectedImmediateCalls;
    };
    const Case cases[] = {
        {true, Behaviour::CallImmediately, {7}},
        {false, Behaviour::CallImmediately, {}},
        {true, Behaviour::CallOnChangeOnly, {}},
        {true, static_cast<Behaviour>(5), {}},
    };
    for (const Case& c : cases) {
        ObservableParameter<int> withValue(7);
        ObservableParameter<int> withoutValue;
        ObservableParameter<int>& parameter = c.startsWithValue ? withValue : withoutValue;
        std::vector<int> calls;
        parameter.addHandler(1, [&](const int& v) { calls.push_back(v); }, c.behaviour);
        EXPECT_EQ(calls, c.expectedImmediateCalls);
        parameter.set(9);
        std::vector<int> expected = c.expectedImmediateCalls;
        expected.push_back(9);
        EXPECT_EQ(calls, expected) << "later changes reach every handler";
    }
}

TEST(ObservableParameterTest, SameIdReplacesAndEverySetNotifiesEvenWhenUnchanged) {
    ObservableParameter<int> parameter(1);
    std::vector<int> first, second, other;
    parameter.addHandler(10, [&](const int& v) { first.push_back(v); },
                         Behaviour::CallImmediately);
    parameter.addHandler(11, [&](const int& v) { other.push_back(v); },
                         Behaviour::CallOnChangeOnly);
    parameter.addHandler(10, [&](const int& v) { second.push_back(v); },
                         Behaviour::CallImmediately);
    parameter.set(4);
    parameter.set(4);
    parameter.removeHandler(11);
    parameter.removeHandler(999);  // not registered: nothing happens
    parameter.set(5);

    EXPECT_EQ(first, (std::vector<int>{1}));
    EXPECT_EQ(second, (std::vector<int>{1, 4, 4, 5}));
    EXPECT_EQ(other, (std::vector<int>{4, 4}));
    EXPECT_EQ(parameter.getHandlerCount(), 1u);
}

TEST(ObservableParameterTest, HandlersMayReadAddAndRemoveFromInsideADelivery) {
    ObservableParameter<int> parameter(0);
    std::vector<int> seen;
    std::vector<int> lateCalls;
    parameter.addHandler(
        1,
        [&](const int& v) {
            seen.push_back(parameter.get());
            parameter.removeHandler(2);
            parameter.addHandler(3, [&](const int& late) { lateCalls.push_back(late); },
                                 Behaviour::CallImmediately);
            EXPECT_EQ(v, parameter.get());
        },
        Behaviour::CallOnChangeOnly);
    int removedCalls = 0;
    parameter.addHandler(2, [&](const int&) { ++removedCalls; }, Behaviour::CallOnChangeOnly);

    parameter.set(8);
    EXPECT_EQ(seen, (std::vector<int>{8}));
    // The handler added during the delivery was called at once with the stored value; the one
    // removed during it belongs to the snapshot and may or may not have been reached first.
    EXPECT_EQ(lateCalls, (std::vector<int>{8}));
    EXPECT_LE(removedCalls, 1);
    EXPECT_EQ(parameter.getHandlerCount(), 2u);

    parameter.set(9);
    // Once through the snapshot, once when the first handler adds it again with the new value.
    EXPECT_EQ(lateCalls, (std::vector<int>{8, 9, 9}));
    EXPECT_LE(removedCalls, 1);
}

TEST(ObservableParameterTest, EmptyHandlerThrowsBadFunctionCallWhenCalled) {
    ObservableParameter<int> parameter(3);
    EXPECT_THROW(parameter.addHandler(1, nullptr, Behaviour::CallImmediately),
                 std::bad_function_call);
    ObservableParameter<int> later;
    later.addHandler(1, nullptr, Behaviour::CallImmediately);
    EXPECT_THROW(later.set(1), std::bad_function_call);
    EXPECT_EQ(later.get(), 1) << "the value is stored before the handlers run";
}

TEST(ObservableParameterTest, StoreDefersTheDeliveryUntilAsked) {
    ObservableParameter<int> parameter(0);
    std::vector<int> calls;
    parameter.addHandler(1, [&](const int& v) { calls.push_back(v); },
                         Behaviour::CallOnChangeOnly);
    auto notification = parameter.store(6);
    parameter.store(7).deliver();
    EXPECT_EQ(calls, (std::vector<int>{7}));
    notification.deliver();
    EXPECT_EQ(calls, (std::vector<int>{7, 6})) << "each delivery carries its own value";
    EXPECT_EQ(parameter.get(), 7);
}

}  // namespace
}  // namespace norvaso::common_code
