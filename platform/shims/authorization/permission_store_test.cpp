#include "platform/shims/authorization/permission_store.h"

#include <gtest/gtest.h>

#include <future>

namespace norvaso::authorization {
namespace {

using namespace std::chrono_literals;

struct PromptCase {
    Permission permission;
    PromptPolicy policy;
    int expected;
};

TEST(PermissionStore, PromptsAreAnsweredOnAnotherThreadAndStored) {
    const PromptCase cases[] = {
        {Permission::Camera, PromptPolicy::Grant, kAuthorized},
        {Permission::Location, PromptPolicy::Grant, kAuthorizedWhenInUse},
        {Permission::Photos, PromptPolicy::Deny, kDenied},
        {Permission::Camera, PromptPolicy::Delay, kAuthorized},
    };
    for (const PromptCase& c : cases) {
        PermissionStore store;
        store.setDelay(5ms);
        store.setPromptPolicy(c.permission, c.policy);
        EXPECT_EQ(store.status(c.permission), kNotDetermined);
        std::promise<std::pair<int, bool>> answered;
        const auto caller = std::this_thread::get_id();
        store.request(c.permission, [&](int status) {
            answered.set_value({status, std::this_thread::get_id() != caller});
        });
        auto [status, elsewhere] = answered.get_future().get();
        EXPECT_EQ(status, c.expected);
        EXPECT_TRUE(elsewhere);
        EXPECT_EQ(store.status(c.permission), c.expected);
        EXPECT_EQ(store.promptsShown(c.permission), 1u);
    }
}

TEST(PermissionStore, DecidedStatusAnswersWithoutPromptAndNeverAnswerStaysOpen) {
    PermissionStore store;
    store.setStatus(Permission::Photos, kRestricted);
    std::promise<int> answered;
    store.request(Permission::Photos, [&](int status) { answered.set_value(status); });
    EXPECT_EQ(answered.get_future().get(), kRestricted);
    EXPECT_EQ(store.promptsShown(Permission::Photos), 0u);

    store.setPromptPolicy(Permission::Camera, PromptPolicy::NeverAnswer);
    bool called = false;
    store.request(Permission::Camera, [&](int) { called = true; });
    EXPECT_EQ(store.promptsShowing(), 1u);
    EXPECT_EQ(store.status(Permission::Camera), kNotDetermined);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace norvaso::authorization
