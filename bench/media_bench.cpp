// A disk-cache hit of a 1 MB sound (goal: at most 1.5 times a plain read of the same file).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ios/net/url_cache.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUrl = "http://sounds.example/theme/loop.oga";

struct Fixture {
    fs::path root;
    std::shared_ptr<norvaso::ios::NVUrlCache> cache;
    std::string path;

    Fixture() {
        char pattern[] = "/tmp/norvaso-media-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        cache = norvaso::ios::NVUrlCache::create(root.string());
        std::vector<std::uint8_t> sound(1 << 20);
        for (std::size_t i = 0; i < sound.size(); ++i)
            sound[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
        cache->setObject(std::make_shared<const std::vector<std::uint8_t>>(std::move(sound)), kUrl);
        cache->freeMemoryCache();
        path = *cache->filePathForUrl(kUrl);
    }
    ~Fixture() { fs::remove_all(root); }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

void BM_DiskCacheHit(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto data = f.cache->cachedDataForUrl(kUrl);
        benchmark::DoNotOptimize(data);
        f.cache->removeObjectForUrl(kUrl);  // the next lookup goes to disk again
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_DiskCacheHit);

void BM_PlainRead(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(1 << 20);
        std::size_t done = 0;
        while (done < bytes->size()) {
            ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_PlainRead);

}  // namespace

BENCHMARK_MAIN();
