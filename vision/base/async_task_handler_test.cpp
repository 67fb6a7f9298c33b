#include "vision/base/async_task_handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ostrel {
namespace {

TEST(AsyncTaskHandlerTest, RunsTasksInOrderThenEmpties) {
    AsyncTaskHandler handler;
    handler.executeAsyncTasks();
    std::string log;
    handler.enqueue([&] { log += "f"; });
    handler.enqueue([&] { log += "g"; });
    handler.executeAsyncTasks();
    EXPECT_EQ(log, "fg");
    EXPECT_FALSE(handler.hasTasks());
    handler.executeSyncTasks();
    EXPECT_EQ(log, "fg");
}

TEST(AsyncTaskHandlerTest, TasksQueuedWhileRunningRunAfterTheBatch) {
    AsyncTaskHandler handler;
    std::string log;
    handler.enqueue([&] {
        log += "a";
        handler.enqueue([&] {
            log += "c";
            handler.enqueue([&] { log += "d"; });
        });
    });
    handler.enqueue([&] { log += "b"; });
    handler.executeAsyncTasks();
    EXPECT_EQ(log, "abcd");
    EXPECT_FALSE(handler.hasTasks());
}

TEST(AsyncTaskHandlerTest, EmptyTaskStopsTheRunAndStaysQueued) {
    AsyncTaskHandler handler;
    std::string log;
    handler.enqueue([&] { log += "f"; });
    handler.enqueue(std::function<void()>());
    handler.enqueue([&] { log += "g"; });
    EXPECT_THROW(handler.executeAsyncTasks(), std::bad_function_call);
    EXPECT_EQ(log, "f");
    EXPECT_TRUE(handler.hasTasks());
}

}  // namespace
}  // namespace ostrel
