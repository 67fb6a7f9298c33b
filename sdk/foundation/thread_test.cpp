#include "sdk/foundation/thread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "sdk/foundation/logger.h"
#include "testsupport/capture.h"

namespace norvaso::universal_sdk {
namespace {

// Counts rounds until stopped; with `fail` it throws on its first round.
class Counter : public Thread {
public:
    explicit Counter(bool fail) : fail_(fail) {}
    ~Counter() override { waitForInternalThreadToExit(); }
    void start() {
        running_ = true;
        startInternalThread(QOS_CLASS_BACKGROUND);
    }
    void waitForRounds(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return rounds_ >= count || ended_; });
    }
    bool ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }

protected:
    void internalThreadEntry() override {
        struct End {
            Counter* self;
            ~End() {
                std::lock_guard lock(self->mutex_);
                self->ended_ = true;
                self->changed_.notify_all();
            }
        } end{this};
        while (running_) {
            if (fail_) throw std::runtime_error("broken round");
            std::lock_guard lock(mutex_);
            ++rounds_;
            changed_.notify_all();
        }
    }

private:
    bool fail_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int rounds_ = 0;
    bool ended_ = false;
};

TEST(Thread, RunsUntilStoppedAndIsWaitedFor) {
    Counter counter(false);
    counter.waitForInternalThreadToExit();  // never started: returns at once
    counter.start();
    counter.waitForRounds(3);
    counter.stop();
    counter.waitForInternalThreadToExit();
    EXPECT_TRUE(counter.ended());
}

TEST(Thread, AnExceptionEndsOnlyTheThreadAndIsLogged) {
    testing::CapturedOutput output;
    Counter counter(true);
    counter.start();
    counter.waitForInternalThreadToExit();
    EXPECT_TRUE(counter.ended());
    EXPECT_NE(output.err().find("broken round"), std::string::npos);
}

}  // namespace
}  // namespace norvaso::universal_sdk
