#include "platform/ios/base/authorization_request_manager.h"

#include <gtest/gtest.h>

#include "platform/shims/dispatch/dispatch.h"

namespace {

using namespace std::chrono_literals;
using norvaso::authorization::Permission;
using norvaso::authorization::PermissionStore;
using norvaso::authorization::PromptPolicy;
using norvaso::dispatch::MainQueue;
using Manager = NVAuthorizationRequestManager;

struct Result {
    bool called = false;
    bool success = false;
    std::optional<norvaso::foundation::PlatformError> error;
    bool onMain = false;
};

Manager::Completion recordInto(Result& result, std::vector<int>* order = nullptr, int id = 0) {
    return [&result, order, id](bool success,
                                const std::optional<norvaso::foundation::PlatformError>& error) {
        result.called = true;
        result.success = success;
        result.error = error;
        result.onMain = MainQueue::isMainThread();
        if (order) order->push_back(id);
    };
}

class AuthorizationRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        MainQueue::becomeMainThread();
        store->setDelay(10ms);
    }
    std::shared_ptr<PermissionStore> store = std::make_shared<PermissionStore>();
};

TEST_F(AuthorizationRequests, FeatureMaskGivesTheOrderedInterfaceSet) {
    struct Case {
        unsigned long mask;
        Manager::OrderedSet expected;
    };
    const Case cases[] = {
        {0x00, {}},
        {0x01, {0}},
        {0x0d, {0}},
        {0x41, {0, 1}},
        {0x40, {0, 1}},
        {0x85, {0, 2}},
        {0x80, {2}},
        {0xcd, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Manager::restrictedAppleiOSSDKAPIAuthorizationsForRequiredFeatures(c.mask),
                  c.expected)
            << std::hex << c.mask;
    }
}

TEST_F(AuthorizationRequests, AllDecidedRunsTheHandlerInsideTheCall) {
    store->setStatus(Permission::Camera, 3);
    store->setStatus(Permission::Location, 4);
    Manager manager(store);
    for (const Manager::OrderedSet& set : {Manager::OrderedSet{}, Manager::OrderedSet{0, 1}}) {
        Result result;
        manager.requestRestrictedAppleiOSSDKAPIAuthorization(set, recordInto(result));
        EXPECT_TRUE(result.called);
        EXPECT_TRUE(result.success);
        EXPECT_FALSE(result.error.has_value());
        EXPECT_FALSE(manager.isRequestingRestrictedAppleiOSSDKAPIAuthorization());
    }
}

TEST_F(AuthorizationRequests, OnlyTheUnauthorizedStatusesAreReported) {
    struct Case {
        int camera, location, photos;
        Manager::OrderedSet set;
        const char* key;
        int value;
    };
    const Case cases[] = {
        {2, 4, 0, {0, 1}, "AVAuthorizationStatus", 2},
        {3, 2, 0, {0, 1}, "CLAuthorizationStatus", 2},
        {3, 0, 4, {0, 2}, "PHAuthorizationStatus", 4},  // limited is not authorised
        {1, 3, 3, {0, 1, 2}, "AVAuthorizationStatus", 1},
    };
    for (const Case& c : cases) {
        store->setStatus(Permission::Camera, c.camera);
        store->setStatus(Permission::Location, c.location);
        store->setStatus(Permission::Photos, c.photos);
        Manager manager(store);
        Result result;
        manager.requestRestrictedAppleiOSSDKAPIAuthorization(c.set, recordInto(result));
        ASSERT_TRUE(result.called);
        EXPECT_FALSE(result.success);
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->domain(), "com.norvaso.quorvel.AuthorizationStates");
        EXPECT_EQ(result.error->code(), 960);
        EXPECT_EQ(result.error->localizedDescription(), "Not all required APIs are authorized.");
        const Json::Value& statuses = result.error->userInfo()["UnauthorizedAppleiOSSDKAPIsKey"];
        ASSERT_EQ(statuses.size(), 1u) << c.key;
        EXPECT_EQ(statuses[c.key].asInt(), c.value);
    }
}

TEST_F(AuthorizationRequests, PromptsComeOneAtATimeInSetOrderAndTwoRequestsShareTheResult) {
    store->setPromptPolicy(Permission::Camera, PromptPolicy::Delay);
    store->setPromptPolicy(Permission::Location, PromptPolicy::Delay);
    store->setPromptPolicy(Permission::Photos, PromptPolicy::Deny);
    Manager manager(store);
    std::vector<int> order;
    Result first;
    Result second;
    manager.requestRestrictedAppleiOSSDKAPIAuthorization({0, 1, 2}, recordInto(first, &order, 1));
    EXPECT_FALSE(first.called);
    EXPECT_TRUE(manager.isRequestingRestrictedAppleiOSSDKAPIAuthorization());
    EXPECT_TRUE(manager.isProcessingAuthorizationRequests());
    // Only the first prompt shows until it is answered.
    EXPECT_EQ(store->promptsShown(Permission::Camera), 1u);
    EXPECT_EQ(store->promptsShown(Permission::Location), 0u);
    // Its own set is never looked at: it waits for the running request.
    manager.requestRestrictedAppleiOSSDKAPIAuthorization({}, recordInto(second, &order, 2));
    EXPECT_FALSE(second.called);

    ASSERT_TRUE(MainQueue::runUntil([&] { return second.called; }, 10s));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(store->mostPromptsShowingAtOnce(), 1u);
    EXPECT_EQ(store->promptsShown(Permission::Location), 1u);
    EXPECT_EQ(store->promptsShown(Permission::Photos), 1u);
    for (const Result* result : {&first, &second}) {
        EXPECT_TRUE(result->onMain);
        EXPECT_FALSE(result->success);
        const Json::Value& statuses = result->error->userInfo()["UnauthorizedAppleiOSSDKAPIsKey"];
        EXPECT_EQ(statuses.size(), 1u);
        EXPECT_EQ(statuses["PHAuthorizationStatus"].asInt(), 2);
    }
    EXPECT_FALSE(manager.isRequestingRestrictedAppleiOSSDKAPIAuthorization());
}

TEST_F(AuthorizationRequests, UnknownInterfaceNumbersAreDecidedAtOnceSoEveryHandlerIsCalled) {
    Manager manager(store);
    Result alone;
    manager.requestRestrictedAppleiOSSDKAPIAuthorization({7}, recordInto(alone));
    EXPECT_TRUE(alone.called);
    EXPECT_TRUE(alone.success);

    Result mixed;
    manager.requestRestrictedAppleiOSSDKAPIAuthorization({9, 0, 42}, recordInto(mixed));
    ASSERT_TRUE(MainQueue::runUntil([&] { return mixed.called; }, 10s));
    EXPECT_TRUE(mixed.success);  // the camera prompt was granted
}

TEST_F(AuthorizationRequests, ARequestThatNeverGetsAnAnswerKeepsWaiting) {
    store->setPromptPolicy(Permission::Camera, PromptPolicy::NeverAnswer);
    Manager manager(store);
    Result result;
    manager.requestRestrictedAppleiOSSDKAPIAuthorization({0}, recordInto(result));
    EXPECT_FALSE(MainQueue::runUntil([&] { return result.called; }, 30ms));
    EXPECT_TRUE(manager.isRequestingRestrictedAppleiOSSDKAPIAuthorization());
}

TEST(ErrorMessageFormatting, NamesOfServicesAndStatuses) {
    using F = ErrorMessageFormatting;
    EXPECT_EQ(F::humanReadableDescriptionForUnauthorizedAppleiOSSDKAPI("AVAuthorizationStatus"),
              "Camera");
    EXPECT_EQ(F::humanReadableDescriptionForUnauthorizedAppleiOSSDKAPI("CLAuthorizationStatus"),
              "GPS");
    EXPECT_EQ(F::humanReadableDescriptionForUnauthorizedAppleiOSSDKAPI("PHAuthorizationStatus"),
              "Camera Roll");
    EXPECT_EQ(F::humanReadableDescriptionForUnauthorizedAppleiOSSDKAPI("Other"), "Other");
    struct Case {
        long status;
        const char* key;
        const char* name;
    };
    const Case cases[] = {
        {0, "AVAuthorizationStatus", "AVAuthorizationStatusNotDetermined"},
        {3, "AVAuthorizationStatus", "AVAuthorizationStatusAuthorized"},
        {4, "AVAuthorizationStatus", "Unknown AVAuthorizationStatus"},
        {3, "CLAuthorizationStatus", "kCLAuthorizationStatusAuthorizedAlways"},
        {4, "CLAuthorizationStatus", "kCLAuthorizationStatusAuthorizedWhenInUse"},
        {5, "CLAuthorizationStatus", "Unknown CLAuthorizationStatus"},
        {2, "PHAuthorizationStatus", "PHAuthorizationStatusDenied"},
        {4, "PHAuthorizationStatus", "PHAuthorizationStatusLimited"},
        {-1, "PHAuthorizationStatus", "Unknown PHAuthorizationStatus"},
        {1, "SomethingElse", "SomethingElse"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(F::stringFromAuthorizationStatus(c.status, c.key), c.name) << c.key << c.status;
    }
}

}  // namespace
