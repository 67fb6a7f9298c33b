#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "sdk/foundation/network_test_peers.h"
#include "sdk/foundation/quorvel_resource_manager_worker.h"
#include "sdk/foundation/resource_manager.h"
#include "sdk/foundation/resource_test_receiver.h"
#include "testsupport/temp_dir.h"
#include "testsupport/files.h"

using norvaso::testing::bytesOf;

namespace norvaso::universal_sdk {
namespace {

using testing::ResourceAnswer;

// Requestors that never cancel must each get exactly their answer, with the right bytes, while
// others come and cancel and the caches are emptied and resized under them.
TEST(ResourceManagerStress, RequestsCancelsAndCacheResetsFromSeveralThreads) {
    testing::HttpPeer peer;
    ASSERT_TRUE(peer.running());
    testing::TempDir folder;
    std::filesystem::create_directories(folder / "content");
    const std::string content = std::filesystem::canonical(folder / "content").string();
    std::vector<std::pair<std::string, std::vector<unsigned char>>> resources;
    for (int i = 0; i < 6; ++i) {
        const std::size_t size = 1000 + 500 * i;
        resources.emplace_back(peer.url("/large/" + std::to_string(size)), testing::peerPattern(size, 0));
    }
    for (int i = 0; i < 3; ++i) {
        const std::string text = "local file " + std::to_string(i);
        std::ofstream(content + "/f" + std::to_string(i)) << text;
        resources.emplace_back("file://" + content + "/f" + std::to_string(i), bytesOf(text));
    }
    const std::vector<std::string> refused = {"no-colon", "gopher://x/y", peer.url("/status/404")};

    sdk_core::QuorvelResourceManagerWorker worker((folder / "cache").string());
    auto manager = std::make_unique<ResourceManager>(worker);
    manager->setLocalFileRoots({content});

    constexpr int kThreads = 4;
    constexpr int kRounds = 250;
    struct Keeper {
        std::size_t resource;
        unsigned long flags;
    };
    std::vector<testing::ResourceRecorder> recorders(kThreads);
    std::vector<std::vector<Keeper>> keepers(kThreads, std::vector<Keeper>(kRounds));
    std::vector<char> tokens(kThreads * kRounds * 2);
    std::atomic<bool> requesting{true};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            for (int round = 0; round < kRounds; ++round) {
                // A keeper, asking for bytes or for a file.
                const std::size_t resource = random() % resources.size();
                const unsigned long flags = random() % 2 == 0 ? 2 : 4;
                keepers[t][round] = {resource, flags};
                const void* keeper = &tokens[(t * kRounds + round) * 2];
                manager->newRequest(resources[resource].first, keeper, recorders[t], flags);
                // Somebody who asks and mostly withdraws again, with any flags.
                const void* other = &tokens[(t * kRounds + round) * 2 + 1];
                static const unsigned long otherFlags[] = {0, 2, 4, 6, 10, 12};
                const std::string& url = random() % 5 == 0 ? refused[random() % refused.size()]
                                                           : resources[random() % resources.size()].first;
                manager->newRequest(url, other, recorders[t], otherFlags[random() % 6]);
                if (random() % 4 != 0) manager->cancelRequest(url, other);
            }
        });
    }
    threads.emplace_back([&] {
        std::mt19937 random(99);
        while (requesting) {
            switch (random() % 6) {
                case 0: manager->resetMemoryCache(); break;
                case 1: manager->resetFileCache(); break;
                case 2: manager->clearCache(); break;
                case 3: manager->setMaxMemoryCacheSize(static_cast<long>(random() % 8000)); break;
                case 4: manager->setMaxFileCacheSize(static_cast<long>(random() % 8000)); break;
                default:
                    (void)(manager->memoryCacheSize() + manager->fileCacheSizeInBytes() +
                           manager->memoryCacheSizeInBytes() + manager->fileCacheSize());
            }
            std::this_thread::yield();
        }
    });
    for (int t = 0; t < kThreads; ++t) threads[t].join();
    requesting = false;
    threads.back().join();

    for (int t = 0; t < kThreads; ++t) {
        for (int round = 0; round < kRounds; ++round) {
            const void* keeper = &tokens[(t * kRounds + round) * 2];
            // Each keeper is answered once; wait for the last ones.
            for (int tries = 0; tries < 2000 && recorders[t].answersFor(keeper).empty(); ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto answers = recorders[t].answersFor(keeper);
            ASSERT_EQ(answers.size(), 1u) << "thread " << t << " round " << round;
            const Keeper& asked = keepers[t][round];
            if (asked.flags == 2) {
                ASSERT_EQ(answers[0].kind, ResourceAnswer::Data) << answers[0].message;
                EXPECT_EQ(*answers[0].data, resources[asked.resource].second);
            } else {
                ASSERT_EQ(answers[0].kind, ResourceAnswer::File) << answers[0].message;
                EXPECT_FALSE(answers[0].path.empty());
            }
        }
    }
    manager.reset();  // joins the loader with requests of withdrawn requestors still queued
}

}  // namespace
}  // namespace norvaso::universal_sdk
