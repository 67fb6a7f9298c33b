#include "vision/base/read_write_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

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

TEST(ReadWriteGuardTest, WaitingWriterHoldsBackNewReadersButNotReadersInside) {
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
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(secondReaderIn.load());  // behind the writer
    // A thread that already reads gets in again: holding it back would wait for ever.
    guard.addReader();
    guard.removeReader();
    EXPECT_FALSE(writing.load());
    guard.removeReader();
    writer.join();
    reader.join();
    EXPECT_TRUE(writing.load());
    EXPECT_TRUE(secondReaderIn.load());
}

// Each thread keeps its own counts per guard; a thread may hold many guards at once (every map
// of a collection), and another thread's writer still waits for exactly the one it needs.
TEST(ReadWriteGuardTest, OneThreadReadsManyGuardsAtOnce) {
    constexpr int kGuards = 20;
    constexpr int kKept = 15;
    std::vector<std::unique_ptr<ReadWriteInternal>> guards;
    std::vector<int> reads(kGuards);
    for (int i = 0; i < kGuards; ++i) {
        guards.push_back(std::make_unique<ReadWriteInternal>());
        reads[i] = i % 3 == 0 ? 2 : 1;
        for (int k = 0; k < reads[i]; ++k) guards[i]->addReader();
    }
    for (int i = 0; i < kGuards; ++i) EXPECT_FALSE(guards[i]->otherReadersActive()) << i;
    // Released in an order unlike the one taken, all but guard kKept.
    for (int i = kGuards - 1; i >= 0; --i) {
        const int guard = (i * 7) % kGuards;
        if (guard == kKept) continue;
        while (reads[guard] > 0) {
            guards[guard]->removeReader();
            --reads[guard];
        }
    }
    std::atomic<bool> wrote{false};
    std::thread writer([&] {
        for (int i = 0; i < kGuards; ++i) EXPECT_EQ(guards[i]->otherReadersActive(), i == kKept) << i;
        guards[kKept - 1]->addWriter();
        guards[kKept - 1]->removeWriter();
        guards[kKept]->addWriter();
        wrote = true;
        guards[kKept]->removeWriter();
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(wrote.load());
    while (reads[kKept]-- > 0) guards[kKept]->removeReader();
    writer.join();
    EXPECT_TRUE(wrote.load());
    for (int i = 0; i < kGuards; ++i) EXPECT_FALSE(guards[i]->otherReadersActive()) << i;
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

TEST(ReadWriteGuardTest, PrintStatusShowsOwnReadsOtherReadsAndTheWriter) {
    ReadWriteInternal guard;
    std::ostringstream other;
    std::atomic<int> stage{0};
    std::thread writer([&] {
        other << std::this_thread::get_id();
        guard.addWriter();
        guard.addWriter();
        stage = 1;
        while (stage.load() != 2) std::this_thread::sleep_for(1ms);
        guard.removeWriter();
        guard.removeWriter();
        guard.addReader();
        stage = 3;
        while (stage.load() != 4) std::this_thread::sleep_for(1ms);
        guard.removeReader();
    });
    std::ostringstream self;
    self << std::this_thread::get_id();
    while (stage.load() != 1) std::this_thread::sleep_for(1ms);
    {
        norvaso::testing::CapturedFd out(1);
        guard.printStatus();
        const std::string text = out.text();
        EXPECT_NE(text.find("writeAccessNone: 0\nwriteAccessSelf: 0\notherReadersActive: 0\n"), std::string::npos);
        EXPECT_NE(text.find("Writers:\n" + other.str() + " -> 2\n"), std::string::npos) << text;
    }
    stage = 2;
    while (stage.load() != 3) std::this_thread::sleep_for(1ms);
    guard.addReader();
    {
        norvaso::testing::CapturedFd out(1);
        guard.printStatus();
        const std::string text = out.text();
        EXPECT_NE(text.find("writeAccessNone: 1\nwriteAccessSelf: 0\notherReadersActive: 1\n"), std::string::npos);
        EXPECT_NE(text.find("Readers:\n" + self.str() + " -> 1\nother threads -> 1\nWriters:\n---"),
                  std::string::npos)
            << text;
    }
    guard.removeReader();
    stage = 4;
    writer.join();
}

}  // namespace
}  // namespace ostrel
