#include "vision/base/read_write_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "testsupport/capture.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// Long enough for a thread that is not blocked to get through the guard.
constexpr auto kSettle = 100ms;

TEST(ReadWriteGuardTest, OneThreadNestsReadAndWriteWithoutWaiting) {
    ReadWriteInternal guard;
    guard.addReader();
    guard.addWriter();  // upgrade: no other thread reads
    EXPECT_TRUE(guard.writeAccessSelf());
    guard.addReader();
    guard.addWriter();
    guard.removeWriter();
    EXPECT_TRUE(guard.writeAccessSelf());  // nested release keeps write access
    guard.removeReader();
    guard.removeWriter();
    EXPECT_TRUE(guard.writeAccessNone());
    EXPECT_FALSE(guard.otherReadersActive());
    guard.removeReader();
    EXPECT_TRUE(guard.writeAccessNone());
    EXPECT_FALSE(guard.writeAccessSelf());
}

TEST(ReadWriteGuardTest, WriterWaitsForAnotherThreadsReader) {
    ReadWriteInternal guard;
    guard.addReader();
    std::atomic<bool> writing{false};
    std::thread writer([&] {
        EXPECT_TRUE(guard.otherReadersActive());
        guard.addWriter();
        writing = true;
        EXPECT_FALSE(guard.otherReadersActive());
        guard.removeWriter();
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(writing.load());
    EXPECT_TRUE(guard.writeAccessNone());
    guard.removeReader();
    writer.join();
    EXPECT_TRUE(writing.load());
    EXPECT_TRUE(guard.writeAccessNone());
}

TEST(ReadWriteGuardTest, NestedWriterAdmitsReadersOnlyAfterItsLastRelease) {
    ReadWriteInternal guard;
    guard.addWriter();
    guard.addWriter();
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        EXPECT_FALSE(guard.writeAccessSelf());
        guard.addReader();
        reading = true;
        guard.removeReader();
    });
    std::this_thread::sleep_for(kSettle);
    guard.removeWriter();
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(reading.load());
    guard.removeWriter();
    reader.join();
    EXPECT_TRUE(reading.load());
}

TEST(ReadWriteGuardTest, WaitingWriterDoesNotHoldBackNewReaders) {
    ReadWriteInternal guard;
    guard.addReader();
    std::atomic<bool> writing{false};
    std::thread writer([&] {
        guard.addWriter();
        writing = true;
        guard.removeWriter();
    });
    std::this_thread::sleep_for(kSettle);  // the writer is waiting now
    std::atomic<bool> secondReaderIn{false};
    std::thread reader([&] {
        guard.addReader();
        secondReaderIn = true;
        guard.removeReader();
    });
    reader.join();  // admitted although a writer waits
    EXPECT_TRUE(secondReaderIn.load());
    EXPECT_FALSE(writing.load());
    guard.removeReader();
    writer.join();
    EXPECT_TRUE(writing.load());
}

TEST(ReadWriteGuardTest, UpgradeWaitsUntilTheOtherReaderLeaves) {
    ReadWriteInternal guard;
    std::atomic<bool> otherReading{false};
    std::atomic<bool> release{false};
    std::thread other([&] {
        guard.addReader();
        otherReading = true;
        while (!release.load()) std::this_thread::sleep_for(1ms);
        guard.removeReader();
    });
    while (!otherReading.load()) std::this_thread::sleep_for(1ms);
    std::atomic<bool> upgraded{false};
    std::thread upgrader([&] {
        guard.addReader();
        guard.addWriter();
        upgraded = true;
        EXPECT_FALSE(guard.otherReadersActive());
        guard.removeWriter();
        guard.removeReader();
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(upgraded.load());
    release = true;
    other.join();
    upgrader.join();
    EXPECT_TRUE(upgraded.load());
}

TEST(ReadWriteGuardTest, PrintStatusOfAFreshGuard) {
    ReadWriteInternal guard;
    std::ostringstream id;
    id << std::this_thread::get_id();
    norvaso::testing::CapturedFd out(1);
    guard.printStatus();
    EXPECT_EQ(out.text(), "\nReadWrite Status: (ID " + id.str() +
                              ")\n"
                              "writeAccessNone: 1\n"
                              "writeAccessSelf: 0\n"
                              "otherReadersActive: 0\n"
                              "Readers:\n" +
                              id.str() +
                              " -> 0\n"
                              "Writers:\n"
                              "----------------------\n\n");
}

TEST(ReadWriteGuardTest, PrintStatusListsEveryThreadThatUsedTheGuard) {
    ReadWriteInternal guard;
    std::ostringstream other;
    std::thread writer([&] {
        other << std::this_thread::get_id();
        guard.addWriter();
        guard.removeWriter();
    });
    writer.join();
    guard.addReader();
    std::ostringstream self;
    self << std::this_thread::get_id();
    norvaso::testing::CapturedFd out(1);
    guard.printStatus();
    const std::string text = out.text();
    guard.removeReader();
    EXPECT_NE(text.find("writeAccessNone: 1\nwriteAccessSelf: 0\notherReadersActive: 0\n"),
              std::string::npos);
    EXPECT_NE(text.find(self.str() + " -> 1\n"), std::string::npos);
    EXPECT_NE(text.find("Writers:\n" + other.str() + " -> 0\n"), std::string::npos);
}

}  // namespace
}  // namespace ostrel
