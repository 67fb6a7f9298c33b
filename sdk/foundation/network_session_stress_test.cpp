// Sessions are shared between the threads that load, pause, resume and close them and their
// worker; these runs give ThreadSanitizer the chance to see every crossing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "sdk/foundation/network_manager.h"
#include "sdk/foundation/network_test_peers.h"

namespace norvaso::common_code {
namespace {

using namespace std::chrono_literals;

// With a connect time-out that leaves a loaded machine room.
std::shared_ptr<NetworkRequest> get(const std::string& url) {
    auto request = std::make_shared<NetworkRequest>(url, NetworkRequest::GET, nullptr, nullptr);
    request->setConnectTimeout(60s);
    return request;
}

TEST(NetworkSessionStress, LoadsFromManyThreadsWhilePausingAndResuming) {
    testing::HttpPeer peer;
    ASSERT_TRUE(peer.running());
    NetworkManager manager;
    auto session = manager.openNetworkSession();

    std::atomic<int> handled{0};
    std::mutex threadsMutex;
    std::set<std::thread::id> handlerThreads;
    const auto onAnswer = [&](NetworkSession*, const HTTPResponse&) {
        {
            std::lock_guard lock(threadsMutex);
            handlerThreads.insert(std::this_thread::get_id());
        }
        ++handled;
    };
    constexpr int kLoaders = 4, kPerLoader = 10;
    std::atomic<bool> loading{true};
    std::thread toggler([&] {
        while (loading) {
            session->pause();
            std::this_thread::sleep_for(2ms);
            session->resume();
            std::this_thread::sleep_for(3ms);
            (void)session->isWorking();
            (void)session->isPaused();
        }
    });
    std::vector<std::thread> loaders;
    for (int t = 0; t < kLoaders; ++t)
        loaders.emplace_back([&] {
            for (int i = 0; i < kPerLoader; ++i) {
                session->load(get(peer.url("/echo")), onAnswer, [&](const NetworkError&) { ++handled; });
                std::this_thread::sleep_for(1ms);
            }
        });
    for (auto& loader : loaders) loader.join();
    loading = false;
    toggler.join();

    session->resume();
    std::atomic<bool> last{false};
    session->load(get(peer.url("/echo")), [&](NetworkSession*, const HTTPResponse&) { last = true; },
                  nullptr);
    for (int i = 0; i < 2000 && !last; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(last);
    EXPECT_LE(handled.load(), kLoaders * kPerLoader);
    manager.closeNetworkSession(session);
    std::lock_guard lock(threadsMutex);
    EXPECT_LE(handlerThreads.size(), 1u);
}

TEST(NetworkSessionStress, ClosesWhileAnotherThreadLoads) {
    testing::HttpPeer peer;
    ASSERT_TRUE(peer.running());
    NetworkManager manager;
    for (int round = 0; round < 10; ++round) {
        auto session = manager.openNetworkSession();
        std::atomic<int> answered{0};
        std::thread loader([&] {
            for (int i = 0; i < 10; ++i) {
                session->load(get(peer.url("/echo")),
                              [&](NetworkSession*, const HTTPResponse&) { ++answered; }, nullptr);
                std::this_thread::sleep_for(1ms);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(round));
        manager.closeNetworkSession(session);
        loader.join();
        const int afterClose = answered;
        std::this_thread::sleep_for(2ms);
        EXPECT_EQ(answered, afterClose);  // nothing runs once close has returned
    }
}

// Sessions opened on one thread (a camera thread), closed on others, and closed from their own
// handlers, all at once: the manager's list is shared by all of them.
TEST(NetworkSessionStress, OpensAndClosesOnManyThreads) {
    testing::HttpPeer peer;
    ASSERT_TRUE(peer.running());
    NetworkManager manager;
    constexpr int kThreads = 4, kRounds = 8;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                std::shared_ptr<NetworkSession> session = manager.openNetworkSession();
                if ((t + round) % 2 == 0) {
                    std::atomic<bool> done{false};
                    session->load(get(peer.url("/echo")),
                                  [&, session](NetworkSession*, const HTTPResponse&) {
                                      manager.closeNetworkSession(session);
                                      ++answered;
                                      done = true;
                                  },
                                  [&](const NetworkError&) { done = true; });
                    for (int i = 0; i < 4000 && !done; ++i) std::this_thread::sleep_for(1ms);
                } else {
                    session->load(get(peer.url("/echo")), nullptr, nullptr);
                    manager.closeNetworkSession(session);
                }
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(answered.load(), kThreads * kRounds / 2);
}

}  // namespace
}  // namespace norvaso::common_code
